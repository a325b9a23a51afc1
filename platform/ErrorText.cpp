/*
 * Turns system error codes into readable text. On Windows, common file errors are mapped to errno
 * codes and worded by errnoText; other codes are looked up in the system's message table, with the
 * bare number as a last resort.
 */
#include "platform/ErrorText.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string_view>

#include "platform/Utf8Path.h"
#endif

std::string errnoText(int code) { return std::generic_category().message(code); }

#if defined(_WIN32)

std::string windowsErrorText(unsigned long code) {
    // Related codes share one wording, so a missing file and a missing folder read alike.
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return errnoText(ENOENT);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return errnoText(EACCES);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return errnoText(ENOSPC);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return errnoText(EEXIST);
    default:
        break;
    }
    // Asked wide: the narrow call answers in the ANSI code page, which cannot
    // spell most languages' messages.
    wchar_t* message = nullptr;
    // With ALLOCATE_BUFFER the call stores a pointer to its own buffer in message, hence the cast.
    // IGNORE_INSERTS is needed because no insert arguments are passed.
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                       reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::wstring_view text(message ? message : L"", message ? length : 0);
    // System messages usually end in a line break, which would split the caller's line.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.remove_suffix(1);
    // Converted before LocalFree, as text only points into that buffer.
    std::string result = utf8FromWide(text);
    if (message) LocalFree(message);
    if (result.empty()) {
        char fallback[32];
        std::snprintf(fallback, sizeof fallback, "error %lu", code);
        result = fallback;
    }
    return result;
}

#endif
