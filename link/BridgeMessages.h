// Texts about the bridge that every front end shows alike.
#pragma once

#include <string_view>

// Said when the bridge is present but this user may not open its node.
inline constexpr std::string_view BRIDGE_PERMISSION_HINT =
    "The bridge is present but cannot be opened: permission denied. Install "
    "packaging/70-krv610h38.rules into /etc/udev/rules.d/ (cmake --install puts it under "
    "<prefix>/lib/udev/rules.d/), then run: udevadm control --reload-rules && udevadm trigger";
