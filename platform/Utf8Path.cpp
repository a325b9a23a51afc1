#include "platform/Utf8Path.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <string>
#endif

#if defined(_WIN32)

namespace {

// Bytes that are not UTF-8 become U+FFFD rather than an exception: a name can
// come from a file or a request, and a name that cannot be spelled is then
// simply not found.
std::wstring widen(std::string_view text) {
    if (text.empty() || text.size() > INT_MAX) return {};
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::string narrow(std::wstring_view text) {
    if (text.empty() || text.size() > INT_MAX) return {};
    const int size = static_cast<int>(text.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

}  // namespace

std::filesystem::path pathFromUtf8(std::string_view name) { return std::filesystem::path(widen(name)); }

std::string utf8FromPath(const std::filesystem::path& path) { return narrow(path.native()); }

std::string utf8FromWide(std::wstring_view text) { return narrow(text); }

std::wstring wideFromUtf8(std::string_view text) { return widen(text); }

std::FILE* openFile(const std::filesystem::path& path, const char* mode) {
    if (path.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    std::string plainMode = mode;
    const std::size_t exclusive = plainMode.find('x');
    if (exclusive == std::string::npos) return _wfopen(path.c_str(), widen(plainMode).c_str());
    // The system's C library may not know fopen's "x"; _O_EXCL is the same
    // promise (never open a name that exists), kept by the open call itself.
    plainMode.erase(exclusive, 1);
    if (plainMode.find('w') == std::string::npos) {
        errno = EINVAL;
        return nullptr;
    }
    const int flags = _O_WRONLY | _O_CREAT | _O_EXCL | (plainMode.find('b') != std::string::npos ? _O_BINARY : 0);
    const int descriptor = _wopen(path.c_str(), flags, _S_IREAD | _S_IWRITE);
    if (descriptor < 0) return nullptr;
    std::FILE* file = _fdopen(descriptor, plainMode.c_str());
    if (!file) _close(descriptor);
    return file;
}

#else

std::filesystem::path pathFromUtf8(std::string_view name) { return std::filesystem::path(name); }

std::string utf8FromPath(const std::filesystem::path& path) { return path.native(); }

std::FILE* openFile(const std::filesystem::path& path, const char* mode) { return std::fopen(path.c_str(), mode); }

#endif
