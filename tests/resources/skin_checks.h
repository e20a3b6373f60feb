// Checks of a deliverable's skin table against its resource folder: every skin named anywhere is
// declared, every image a skin names exists, every image is some skin's source, and images divide
// evenly into their skins' states. Each function returns the problems found, one line each.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace resource_checks {

// Names of the skins a resource folder uses: skin-valued attributes of its layouts, menus, style
// classes and message-box template (every XML file outside values/), and every L"skin_..." literal
// in the C++ sources under sourceDirs (skins set at run time).
std::set<std::string> UsedSkinNames(const std::string& folder, const std::vector<std::string>& sourceDirs);

// Names declared in <folder>/values/skin.xml.
std::set<std::string> DeclaredSkinNames(const std::string& folder);

// Used names that the skin table lacks.
std::vector<std::string> MissingSkins(const std::string& folder, const std::vector<std::string>& sourceDirs);

// Image problems of the skin table. Images are looked up as <dir>/<NAME>.<ext> in <folder>/img and
// in extraImageDirs (generated images); a missing image is a problem.
std::vector<std::string> ImageProblems(const std::string& folder,
                                       const std::vector<std::string>& extraImageDirs);

// Generated art: no SVG inside the compiled folder (it would be a second resource of the same
// name), and every rendered image in generatedDir comes from an SVG in artDir, or, for an
// animation, from a folder of frames artDir/anim/<name>/.
std::vector<std::string> ArtProblems(const std::string& folder, const std::string& artDir,
                                     const std::string& generatedDir);

// Lines of a list file without blank lines and # comments; an absent file is an empty list.
std::set<std::string> ReadNameList(const std::string& path);

}  // namespace resource_checks
