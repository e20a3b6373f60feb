/*
 * Builds the text of the program's desktop menu entry and of its shared-mime-info package from the
 * constants in desktop_entry.h, so the same input always yields the same files.
 */
#include "platform/desktop_entry.h"

#include "platform/process.h"
#include "platform/text.h"

namespace platform {

// The path goes through DesktopExecQuote so spaces and reserved characters survive; "%f" passes
// one opened document, and the MimeType value ends with ';' like other list values in this format.
std::string ProgramDesktopEntry(const std::string& programPath) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=维朗文盾\n"
           "Exec=" +
           DesktopExecQuote(programPath) +
           " %f\n"
           "Icon=" +
           std::string(kProgramIconName) +
           "\n"
           "Categories=Office;\n"
           "StartupWMClass=" +
           std::string(kProgramWindowClass) +
           "\n"
           "MimeType=" +
           std::string(kProgramMimeType) +
           ";\n"
           "Terminal=false\n";
}

// Only the description and the glob go through XmlEscape; the type and icon names are inserted as
// they are.
std::string ProgramMimePackage() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
           "  <mime-type type=\"" +
           std::string(kProgramMimeType) +
           "\">\n"
           "    <comment>" +
           XmlEscape(kProgramDocumentDescription) +
           "</comment>\n"
           "    <icon name=\"" +
           std::string(kProgramIconName) +
           "\"/>\n"
           "    <glob pattern=\"" +
           XmlEscape(kProgramDocumentGlob) +
           "\"/>\n"
           "  </mime-type>\n"
           "</mime-info>\n";
}

}  // namespace platform
