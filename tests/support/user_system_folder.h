// A program folder with the build's signed user-system library, for tests whose windows load it
// as the program does (the test executables' own folder has none).
#pragma once

#include <filesystem>

#include "platform/paths.h"
#include "platform/text.h"
#include "tests/support/no_service.h"
#include "tests/support/program_folder.h"

namespace testing_support {

// Copies bin/Tessaryn.so, its signature, the build's public key and bin/Config.ini (which names
// the key, with every service base at a port that refuses: a window that reads its settings from
// the program folder reaches no service) into folder and makes folder the program folder. The
// caller resets the program folder (TempEnv does at its end).
inline void UseSignedUserSystem(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    for (const char* name : {"Tessaryn.so", "Tessaryn.so.sig", "build-signer.pem"})
        fs::copy_file(fs::path(VEMRA_BIN_DIR) / name, folder / name, fs::copy_options::overwrite_existing);
    WriteConfigWithServices(fs::path(VEMRA_BIN_DIR) / "Config.ini", folder / "Config.ini", kNoServiceBase);
    platform::SetProgramDirForTesting(platform::Utf8ToWide(folder.string()));
}

}  // namespace testing_support
