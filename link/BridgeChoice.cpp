/*
 * Filters the enumerated interfaces down to bridges, picks one by the remembered preference, and
 * decides whether a removal notice touches the one in use. The functions hold no state; the index
 * chooseBridge() returns is valid only for the list it was given.
 */
#include "link/BridgeChoice.h"

std::vector<BridgeInfo> bridgesAmong(const std::vector<HidInterfaceInfo>& interfaces, std::string_view vendorId,
                                     std::string_view productId) {
    std::vector<BridgeInfo> bridges;
    for (const HidInterfaceInfo& info : interfaces) {
        if (info.hardwareIds.empty()) continue;
        const std::string& id = info.hardwareIds.front();
        if (id.find(productId) == std::string::npos || id.find(vendorId) == std::string::npos) continue;
        bridges.push_back({info.path, info.serialNumber, info.product});
    }
    return bridges;
}

std::optional<size_t> chooseBridge(const std::vector<BridgeInfo>& bridges, const BridgePreference& preferred) {
    if (bridges.empty()) return std::nullopt;

    std::optional<size_t> bySerial;
    if (!preferred.serialNumber.empty()) {
        for (size_t i = 0; i < bridges.size(); ++i) {
            if (bridges[i].serialNumber != preferred.serialNumber) continue;
            if (bridges[i].path == preferred.path) return i;
            // The search goes on after the first serial match, since a later bridge may match the
            // node too. With serials A, A at nodes p, q and a preference of A at q, bySerial
            // becomes 0 but the result is 1.
            if (!bySerial) bySerial = i;
        }
        if (bySerial) return bySerial;
        // The remembered bridge is not here; another one at its old node is
        // a different board, so the node alone does not pick it.
        return 0;
    }
    if (!preferred.path.empty()) {
        for (size_t i = 0; i < bridges.size(); ++i)
            if (bridges[i].path == preferred.path) return i;
    }
    return 0;
}

bool removalConcernsLink(std::string_view removedNode, const std::optional<BridgeInfo>& inUse) {
    if (removedNode.empty() || !inUse) return true;
    const std::string_view path = inUse->path;
    if (path.size() != removedNode.size()) return false;
    // Folds only ASCII A to Z, so the comparison does not depend on the locale.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (size_t i = 0; i < path.size(); ++i)
        if (lower(path[i]) != lower(removedNode[i])) return false;
    return true;
}
