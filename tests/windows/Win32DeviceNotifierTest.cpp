// Which interface notices the Win32 notifier passes on, fed to it directly:
// no bridge is present, so the system cannot name any of these interfaces and
// the notifier goes by the vendor and product in the interface's name.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "link/windows/Win32DeviceNotifier.h"

TEST(Win32DeviceNotices, OnlyTheBridgeIsReportedAndARemovalOnlyForAnAnnouncedInterface) {
    const std::wstring bridge = L"\\\\?\\hid#vid_5a3c&pid_000d#7&1a2b&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    const std::wstring upperCaseBridge = L"\\\\?\\HID#VID_5A3C&PID_000D#7&1A2B&0&0000#{4D1E55B2-F16F-11CF-88CB-001111000030}";
    const std::wstring otherProduct = L"\\\\?\\hid#vid_5a3c&pid_000e#7&1a2b&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    const std::wstring secondBridge = L"\\\\?\\hid#vid_5a3c&pid_000d&mi_01#8&2&0&0001#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    struct Step {
        const char* what;
        bool arrived;
        std::wstring link;
        std::vector<bool> reported;   // all notices so far
    };
    const Step steps[] = {
        {"removal of an interface never announced", false, bridge, {}},
        {"arrival of another product", true, otherProduct, {}},
        {"removal of another product", false, otherProduct, {}},
        {"arrival of the bridge", true, bridge, {true}},
        {"arrival of a second bridge interface", true, secondBridge, {true, true}},
        {"removal, the name in other case", false, upperCaseBridge, {true, true, false}},
        {"the same removal again", false, bridge, {true, true, false}},
        {"removal of the second bridge", false, secondBridge, {true, true, false, false}},
    };

    Win32DeviceNotifier notifier(0x5A3C, 0x000D, Win32DeviceNotifier::Mechanism::WindowMessages);
    std::mutex mutex;
    std::vector<bool> reported;
    ASSERT_TRUE(notifier.start([&](bool arrived) {
        std::lock_guard lock(mutex);
        reported.push_back(arrived);
    }));
    EXPECT_EQ(notifier.mechanism(), Win32DeviceNotifier::Mechanism::WindowMessages);
    for (const Step& step : steps) {
        notifier.interfaceNotice(step.arrived, step.link.c_str(), step.link.size() + 1);
        std::lock_guard lock(mutex);
        EXPECT_EQ(reported, step.reported) << step.what;
    }

    // A name without its terminator is read no further than it is long.
    const std::wstring padded = bridge + L"garbage";
    notifier.interfaceNotice(true, padded.c_str(), bridge.size());
    notifier.interfaceNotice(false, bridge.c_str(), bridge.size() + 1);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(reported, (std::vector<bool>{true, true, false, false, true, false}));
    }

    notifier.stop();
    EXPECT_EQ(notifier.mechanism(), Win32DeviceNotifier::Mechanism::None);
    notifier.interfaceNotice(true, bridge.c_str(), bridge.size() + 1);
    std::lock_guard lock(mutex);
    EXPECT_EQ(reported.size(), 6u) << "a notice after stop()";
}
