// The operating system's own HID access, chosen here once for every front
// end: hidraw and udev notices on Linux, SetupAPI/HID and device-interface
// notices on Windows. The window and krvctl both take their backend from
// these, so a bridge is found and opened the same way whichever program asks.
#pragma once

#include <memory>

class DeviceNotifier;
class HidBackend;

// nullptr where this build has no HID access for its system (the caller then
// offers the simulated board).
std::shared_ptr<HidBackend> makeSystemHidBackend();
// The arrival and removal notices that go with makeSystemHidBackend();
// nullptr where the build has none.
std::shared_ptr<DeviceNotifier> makeSystemDeviceNotifier();
