// krvctl's entry: the arguments and the standard streams go to runKrvctl().
// On Windows the arguments are read as the system holds them, in UTF-16, and
// become UTF-8 here, once: the narrow argv is in the ANSI code page, which
// cannot spell most file names.
#include <iostream>
#include <string>
#include <vector>

#include "tools/Krvctl.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

#include "platform/Utf8Path.h"

namespace {

std::vector<std::string> utf8Arguments() {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    if (!wide) return args;
    for (int i = 1; i < count; ++i) args.push_back(utf8FromWide(wide[i]));
    LocalFree(wide);
    return args;
}

}  // namespace

int main() {
    // What krvctl prints is UTF-8 (file names in messages); a console shows it so.
    SetConsoleOutputCP(CP_UTF8);
    return krvctl::runKrvctl(utf8Arguments(), std::cout, std::cerr, std::cin);
}

#else

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return krvctl::runKrvctl(args, std::cout, std::cerr, std::cin);
}

#endif
