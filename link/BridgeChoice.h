// Which bridge to open when more than one is attached. The rule is plain data
// in, index out, so the window, the command line and the tests share it; the
// window remembers the operator's choice and hands it in as a preference.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/HidBackend.h"

// One bridge as the enumeration lists it.
struct BridgeInfo {
    std::string path;           // the device node
    std::string serialNumber;   // empty when the system does not know it
    std::string product;

    bool operator==(const BridgeInfo&) const = default;
};

// The bridge the operator chose, as remembered between runs. Empty: no choice.
struct BridgePreference {
    std::string serialNumber;
    std::string path;

    bool empty() const { return serialNumber.empty() && path.empty(); }
    bool operator==(const BridgePreference&) const = default;
};

// The interfaces whose first (most specific) hardware ID carries both the
// vendor and the product text, in enumeration order: the link's matching rule.
std::vector<BridgeInfo> bridgesAmong(const std::vector<HidInterfaceInfo>& interfaces, std::string_view vendorId,
                                     std::string_view productId);

// The index of the bridge to open, nullopt when there is none. The serial
// number identifies a bridge across replugs (its node may change); the node
// decides only between bridges that share a serial number, or when the choice
// was remembered without one. A preference that matches nothing present, or
// none at all, takes the first bridge.
std::optional<size_t> chooseBridge(const std::vector<BridgeInfo>& bridges, const BridgePreference& preferred);

// Whether a removal notice concerns the link. The notice names the node that
// left, or nothing when its source cannot tell. An unnamed removal, or any
// removal while no bridge is in use, is handled as ever (the link closes and
// the disconnected display retries); a named one only when it names the bridge
// in use, so that unplugging another bridge leaves a working link alone.
// Letter case does not count: Windows spells one interface path differently
// in its notices and its enumeration, and hidraw nodes differ in number only.
bool removalConcernsLink(std::string_view removedNode, const std::optional<BridgeInfo>& inUse);
