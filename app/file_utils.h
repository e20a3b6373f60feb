// File, path and process utilities. Paths use '/' (a '\' counts as a separator too where noted).
// Stateless; callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The path unchanged when nothing holds its name (NameTaken), else the first free "name(N).ext" with
// N from 1 to kMaxNameNumber (the extension is taken from the file name only). nullopt when all are
// taken.
std::optional<std::wstring> MakeUniqueFilePath(const std::wstring& path);
inline constexpr int kMaxNameNumber = 1000;
// The n-th name MakeUniqueFilePath tries: the path itself for 0, else "name(n).ext".
std::wstring NumberedFilePath(const std::wstring& path, int n);
// True when anything holds the name as the system sees it: a file, a folder, a link (also one that
// leads nowhere), or a name that cannot be looked at (it cannot be taken either).
bool NameTaken(const std::wstring& path);

// The whole text of a file in UTF-8 or UTF-16 (by byte-order mark, which is dropped), or without
// a mark in UTF-8, falling back to code page 936. Empty when the file cannot be read.
std::wstring ReadTextFileAuto(const std::wstring& path);

// Content type of an upload by the path's extension (ASCII lower-cased); "text/plain" when
// the path has no "." or the map has no such extension.
std::string GetMimeType(const std::string& path);

// Writes a resource compiled into the program ("TYPE" and numeric id) to the file, replacing it
// whole (platform::WriteFileReplacing). False when the resource is missing or empty or the file
// cannot be written; the file is then left as it was.
bool ExtractResourceToFile(const std::wstring& path, int resourceId, const std::wstring& resourceType);

// Makes sure the file holds exactly the resource ("TYPE" and numeric id): an existing file is kept
// only when its bytes equal the resource's; otherwise the resource is written to a hidden temporary
// beside it and renamed over it, so a reader never sees a half-written or planted file. False when
// the resource is missing or empty or the file cannot be written (an existing file is then left).
bool EnsureResourceFile(const std::wstring& resourceType, int resourceId, const std::wstring& path);

// Creates the folder and its missing parents. True when the folder exists afterwards.
bool CreateDirectories(const std::wstring& path);

// Renames atomically, replacing an existing target. False when the source is missing or the
// rename fails; *errorCode (when given) receives the Windows-style error code
// (2 file not found, 3 path not found, 5 access denied, 32 sharing violation, others).
bool RenameFile(const std::wstring& from, const std::wstring& to, int* errorCode = nullptr);
// Renames only when nothing exists at the target, in one step (renameat2 RENAME_NOREPLACE, or
// where the file system lacks it a hard link followed by removing the old name). A taken target
// gives false with 183 and leaves both files as they were; other codes as RenameFile.
bool RenameFileNoReplace(const std::wstring& from, const std::wstring& to, int* errorCode = nullptr);

// Piece after the last separator ('/' or '\'); empty for an empty path or one without separator.
std::wstring GetFileName(const std::wstring& path);
// File name without folder and extension; empty when the name has no ".".
std::wstring GetFileTitle(const std::wstring& path);
// Text after the last "."; the whole text when it has none.
std::wstring GetFileExtension(const std::wstring& path);

// The program's folder without a trailing separator.
std::wstring GetExeDir();
// The program file's version "a.b.c.d", empty when the file is missing or has none.
std::wstring GetFileVersionText(const std::wstring& path);
// The user's Documents folder without a trailing separator.
std::wstring GetDocumentsFolder();

// Starts a program with a command-line parameter text and waits for its end at most waitMs
// (0: no wait). True when it started.
bool RunAndWait(const std::wstring& program, const std::wstring& parameters, std::int64_t waitMs);
// True when a running process has exactly this executable name (case-sensitive). A trailing
// ".exe" of the asked name is ignored, as executables here have no extension.
bool IsProcessRunning(const std::wstring& exeName);

// Windows-version questions of the original platform: both are false on Linux.
bool IsWindows10();
bool IsWow64();

// Writes the integer as decimal text ("%i") to the ini file. True when written.
bool WriteIniInt(const std::wstring& section, const std::wstring& key, int value, const std::wstring& file);

struct FileTimes {
    std::int64_t created = 0;  // seconds since 1970: the birth time, else the modification time
    std::int64_t modified = 0;
    std::int64_t accessed = 0;
    std::uint64_t size = 0;
};
// The file's times and size; nullopt when its status cannot be read.
std::optional<FileTimes> GetFileTimes(const std::wstring& path);
