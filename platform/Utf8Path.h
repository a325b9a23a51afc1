// File names travel through the program as std::string in the system's own
// narrow form: the bytes of the name on Linux, UTF-8 on Windows (where the
// arguments and Qt's strings are converted to UTF-8 once, at the edge). These
// turn such a name into a path and back, and open it, without ever passing
// through Windows' ANSI code page, which cannot spell most names.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

std::filesystem::path pathFromUtf8(std::string_view name);
std::string utf8FromPath(const std::filesystem::path& path);

#if defined(_WIN32)
// The system's UTF-16 text (arguments, environment, device strings) as
// UTF-8, and back for the wide calls. Bytes that are not UTF-8 become U+FFFD.
std::string utf8FromWide(std::wstring_view text);
std::wstring wideFromUtf8(std::string_view text);
#endif

// std::fopen for a path: the wide call on Windows. nullptr with errno set on failure.
std::FILE* openFile(const std::filesystem::path& path, const char* mode);
