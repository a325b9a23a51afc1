// Runs a piece of a test with the file-system rights of an ordinary user.
// Root passes every permission check, and the tests run as root in CI; fsuid
// is per thread and drops the file capabilities while non-zero, so the work
// runs on a thread of its own with fsuid "nobody" and the caller's rights
// are untouched.
#pragma once

#if defined(__linux__)
#include <sys/fsuid.h>
#include <unistd.h>
#endif

#include <thread>

namespace krvtest {

template <typename Fn>
void asOrdinaryUser(Fn&& fn) {
    std::thread worker([&] {
#if defined(__linux__)
        const bool privileged = ::geteuid() == 0;
        const uid_t previous = privileged ? static_cast<uid_t>(::setfsuid(65534)) : 0;
        fn();
        if (privileged) ::setfsuid(previous);
#else
        // No root to drop elsewhere: the Windows build leaves out the tests
        // that need it (tests/CMakeLists.txt).
        fn();
#endif
    });
    worker.join();
}

}  // namespace krvtest
