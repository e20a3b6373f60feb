// BasicExcel::SaveAs: the workbook stream in an OLE2 compound file (libgsf, built in memory), then
// written beside the target and renamed over it.
#include <errno.h>
#include <fcntl.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "components/basicexcel/basic_excel.h"
#include "platform/file_write.h"
#include "platform/paths.h"

namespace YExcel {
namespace {

// Puts the workbook stream into an OLE2 compound file built in memory with libgsf, as a single
// "Workbook" stream. The bytes then go to platform::WriteFileReplacing, and its failing step and
// error code become a message. SaveAs checks for a worksheet first, and an empty compound file
// means libgsf failed. ErrnoText reads errno, so WriteReplacing sets errno from the write result
// before calling it.
std::string ErrnoText(const char* what) { return std::string(what) + ": " + strerror(errno); }

// The compound file's bytes, or empty when libgsf failed.
std::vector<std::uint8_t> CompoundFile(const std::vector<std::uint8_t>& workbook) {
    // gsf_init runs once per process; call_once also covers concurrent first calls.
    static std::once_flag once;
    std::call_once(once, [] { gsf_init(); });

    GsfOutput* memory = gsf_output_memory_new();
    GsfOutfile* ole = gsf_outfile_msole_new(memory);
    bool ok = ole != nullptr;
    if (ok) {
        GsfOutput* stream = gsf_outfile_new_child(ole, "Workbook", FALSE);
        // ok keeps the first failure, but each close still runs so the outputs are released.
        ok = stream && gsf_output_write(stream, workbook.size(), workbook.data());
        if (stream) {
            ok = gsf_output_close(stream) && ok;
            g_object_unref(stream);
        }
        ok = gsf_output_close(GSF_OUTPUT(ole)) && ok;
        g_object_unref(ole);
    }
    std::vector<std::uint8_t> bytes;
    if (ok) {
        const guint8* data = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory));
        const gsf_off_t size = gsf_output_size(memory);
        // A zero size stays empty, which SaveAs reports as a failed build.
        if (data && size > 0) bytes.assign(data, data + size);
    }
    g_object_unref(memory);
    return bytes;
}

SaveResult WriteReplacing(const std::string& target, const std::vector<std::uint8_t>& bytes) {
    const platform::WriteFileResult written = platform::WriteFileReplacing(
        target, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), {0644, true});
    errno = written.error;
    switch (written.step) {
        case platform::WriteFileResult::kDone:
            return {true, {}};
        case platform::WriteFileResult::kCreate:
            return {false, ErrnoText("cannot create a file beside the workbook")};
        case platform::WriteFileResult::kWrite:
            return {false, ErrnoText("cannot write the workbook")};
        case platform::WriteFileResult::kSync:
            return {false, ErrnoText("cannot finish the workbook")};
        case platform::WriteFileResult::kRename:
            return {false, ErrnoText("cannot replace the workbook")};
    }
    // For a step value that none of the cases name.
    return {false, ErrnoText("cannot write the workbook")};
}

}  // namespace

SaveResult BasicExcel::SaveAs(const std::wstring& path) const {
    // Checked first, so no compound file is built for a workbook with no sheets.
    if (sheets_.empty()) return {false, "a workbook needs a worksheet"};
    const std::vector<std::uint8_t> file = CompoundFile(WorkbookStream());
    if (file.empty()) return {false, "cannot build the compound file"};
    return WriteReplacing(platform::NativePath(path), file);
}

}  // namespace YExcel
