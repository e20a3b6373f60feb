// VemraUtilityLib: the product's utility library (files and folders, MD5, Base64, registry
// strings), linked by the program and callable from any thread.
//
// Buffer forms keep the calling convention the program uses: the caller zeroes the buffer and
// passes its capacity in characters; the optional length out-pointer receives the written length.
// They never write past the capacity: an output that does not fit leaves the buffer untouched and
// returns kVxBufferTooSmall. The string forms return the whole result.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win32_types.h"

#define VX_API __attribute__((visibility("default")))

namespace VX_ENCODE {

constexpr int kVxOk = 0;
constexpr int kVxBufferTooSmall = 1;
constexpr int kVxBadInput = 2;
constexpr int kVxIoError = 3;

// MD5 as 32 lower-case hex digits; a wide text is hashed over its UTF-8 bytes.
VX_API int encode_md5(const wchar_t* text, wchar_t* out, int capacity, int* length);
VX_API int encode_md5(const char* text, char* out, int capacity, int* length);
VX_API int encode_file_md5(const wchar_t* path, wchar_t* out, int capacity, int* length);
// Decoded bytes, zero-terminated (capacity counts the terminator).
VX_API int decode_base64(const char* text, char* out, int capacity, int* length);
// Base64 text, zero-terminated; 0 on success.
VX_API int encode_base64(const char* text, char* out, int capacity, int* length);

VX_API std::wstring encode_md5(const std::wstring& text);
VX_API std::string encode_md5(const std::string& text);
// Empty when the file cannot be read.
VX_API std::wstring encode_file_md5(const std::wstring& path);
VX_API std::string encode_base64(const std::string& bytes);
// Empty when the text is not Base64.
VX_API std::string decode_base64(const std::string& text);

}  // namespace VX_ENCODE

namespace VX_REGISTER {

// 0 when the value was read into the buffer; non-zero (buffer untouched) otherwise.
VX_API int RegGetStringW(HKEY root, const wchar_t* keyPath, const wchar_t* valueName, wchar_t* out,
                         int capacity);
VX_API bool RegSetStringW(HKEY root, const wchar_t* keyPath, const wchar_t* valueName, const wchar_t* text);

}  // namespace VX_REGISTER

namespace VX_CHECKPATH {

// True exactly when a regular file (not a folder) exists at the path.
VX_API bool VX_FileExist(const wchar_t* path);
VX_API bool VX_DirectoryExist(const wchar_t* path);
// Creates the folder and any missing parents; true when the folder exists afterwards.
VX_API bool VX_CreateDirectory(const wchar_t* path);
// True when no file is at the path afterwards.
VX_API bool VX_DeleteFile(const wchar_t* path);
// Writes the file's size (0 when it cannot be measured); 0 on success, non-zero otherwise.
VX_API int VX_GetFileSize(const wchar_t* path, std::uint64_t* size);

}  // namespace VX_CHECKPATH
