// Running a shell command line from a test: its exit status and standard output, for checks with
// independent tools (qpdf, pdftotext, pdfinfo, ...).
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace testing_support {

struct CommandOutput {
    int status = -1;  // the exit status, -1 when the command did not end normally
    std::string out;
};

// withErrors: standard error joins the output; otherwise it is discarded.
inline CommandOutput RunShellCommand(const std::string& command, bool withErrors) {
    CommandOutput result;
    FILE* pipe = popen((command + (withErrors ? " 2>&1" : " 2>/dev/null")).c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The text as one single-quoted shell word.
inline std::string ShellQuote(const std::string& text) {
    std::string q = "'";
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace testing_support
