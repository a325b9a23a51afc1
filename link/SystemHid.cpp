/*
 * Binds both factories to one platform's classes at compile time, under the same test as the
 * includes, so backend and notifier belong to the same system; each call makes a new object rather
 * than handing out a shared one.
 */
#include "link/SystemHid.h"

#include "link/DeviceNotifier.h"
#include "link/HidBackend.h"

#if defined(_WIN32)
#include "link/windows/Win32DeviceNotifier.h"
#include "link/windows/Win32HidBackend.h"
#elif defined(__linux__)
#include "link/linux/HidrawBackend.h"
#include "link/linux/UdevDeviceNotifier.h"
#endif

std::shared_ptr<HidBackend> makeSystemHidBackend() {
#if defined(_WIN32)
    return std::make_shared<Win32HidBackend>();
#elif defined(__linux__)
    return std::make_shared<HidrawBackend>();
#else
    return nullptr;
#endif
}

std::shared_ptr<DeviceNotifier> makeSystemDeviceNotifier() {
#if defined(_WIN32)
    return std::make_shared<Win32DeviceNotifier>();
#elif defined(__linux__)
    return std::make_shared<UdevDeviceNotifier>();
#else
    return nullptr;
#endif
}
