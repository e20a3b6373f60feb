// Loading the product's libraries by their Windows names: "X.dll" (or "X") opens "X.so" in the
// program folder; an absolute path opens that file. Exports keep their names.
#pragma once

#include <string>

#include "platform/win32_types.h"

namespace platform {

// The file a library name refers to: "<program folder>/X.so" for "X.dll" and "X", the path
// itself (".dll" replaced by ".so") when it contains a '/'.
std::wstring LibraryFileFor(const std::wstring& name);

// Opens the library; null on failure, with the loader's message in *error when given.
HMODULE LoadLibraryW(const std::wstring& name, std::string* error = nullptr);
void* GetProcAddress(HMODULE module, const char* exportName);
void FreeLibrary(HMODULE module);

}  // namespace platform
