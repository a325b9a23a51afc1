// Texts about the bridge that every front end shows alike.
#pragma once

#include <string_view>

// Said when the bridge is present but this user may not open its node.
#if defined(_WIN32)
// Windows needs no rule for a HID device; access is denied when another
// program holds the bridge open without sharing it.
inline constexpr std::string_view BRIDGE_PERMISSION_HINT =
    "The bridge is present but cannot be opened: access is denied. Another program may hold it open; "
    "close that program, then unplug the bridge and plug it in again";
#else
inline constexpr std::string_view BRIDGE_PERMISSION_HINT =
    "The bridge is present but cannot be opened: permission denied. Install "
    "packaging/70-krv610h38.rules into /etc/udev/rules.d/ (cmake --install puts it under "
    "<prefix>/lib/udev/rules.d/), then run: udevadm control --reload-rules && udevadm trigger";
#endif
