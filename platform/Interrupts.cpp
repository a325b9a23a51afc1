#include "platform/Interrupts.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/time.h>
#include <unistd.h>
#endif

namespace {

// The signal that asked to stop, 0 while none has. An atomic rather than a
// volatile sig_atomic_t: the signal may be handled on any thread (a network
// thread of the agent), and the flag is read on another; a lock-free atomic
// is safe in a handler and between threads alike.
std::atomic<int> interrupted{0};
static_assert(std::atomic<int>::is_always_lock_free);

// How long an interrupted run has to end by itself before it is ended.
constexpr std::chrono::milliseconds INTERRUPT_GRACE{800};

#if defined(_WIN32)
// The system runs this on a thread of its own: it gives the program the
// grace period to end by itself, then ends it.
BOOL WINAPI consoleHandler(DWORD event) {
    if (event == CTRL_C_EVENT) {
        interrupted = SIGINT;
    } else if (event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
        interrupted = SIGTERM;
    } else {
        return FALSE;
    }
    Sleep(static_cast<DWORD>(INTERRUPT_GRACE.count()));
    ExitProcess(static_cast<UINT>(128 + interrupted));
}
#else
extern "C" void onGraceOver(int) { ::_exit(128 + static_cast<int>(interrupted)); }

// SIGALRM as it was before an interrupt armed the grace timer: the timer
// and its handler are the process's only from the first interrupt on, so
// that a host with alarms of its own (a fuzzer's time limit) keeps them.
struct sigaction alarmBefore {};
std::atomic<bool> graceArmed{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void onSignal(int number) {
    interrupted = number;
    if (graceArmed.exchange(true)) return;
    // A thread blocked on an output nobody reads (a stalled pipe on standard
    // output) cannot look at the flag, and the signal may have reached
    // another thread: the timer ends the process if the run has not.
    struct sigaction graceOver {};
    graceOver.sa_handler = onGraceOver;
    sigemptyset(&graceOver.sa_mask);
    sigaction(SIGALRM, &graceOver, &alarmBefore);
    itimerval grace{};
    grace.it_value.tv_sec = static_cast<time_t>(INTERRUPT_GRACE.count() / 1000);
    grace.it_value.tv_usec = static_cast<suseconds_t>(INTERRUPT_GRACE.count() % 1000 * 1000);
    ::setitimer(ITIMER_REAL, &grace, nullptr);
}
#endif

}  // namespace

void installInterruptHandlers() {
#if defined(_WIN32)
    SetConsoleCtrlHandler(consoleHandler, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read waiting on the terminal returns, and the loop looks at the flag.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#endif
}

bool interruptRequested() { return interrupted != 0; }
int interruptSignal() { return interrupted; }
void clearInterrupt() {
#if !defined(_WIN32)
    if (graceArmed) {
        const itimerval off{};
        ::setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &alarmBefore, nullptr);
        graceArmed = false;
    }
#endif
    interrupted = 0;
}

bool sleepUnlessInterrupted(std::chrono::milliseconds period) {
    const auto end = std::chrono::steady_clock::now() + period;
    while (!interruptRequested()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) return true;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now,
                                                                                   std::chrono::milliseconds(20)));
    }
    return false;
}

std::chrono::milliseconds outputStallLimit() {
    return interruptRequested() ? std::chrono::milliseconds(100) : std::chrono::milliseconds(2000);
}

