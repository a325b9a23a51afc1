// The simulated board that --simulate runs share: kept in a state file
// between runs, loaded under a lock that holds other runs off until this one
// has written it back. The Runner owns one; reset starts it afresh.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "platform/StateFolder.h"

class BridgeSimulator;

namespace krvctl {

class SimulatedBoard {
public:
    // Locks the state and loads the board from it; a damaged state is said
    // on err and the board starts afresh. Throws a CommandError when the
    // state cannot be locked, or when an interrupt ends the wait for it.
    void load(std::ostream& err);
    // A fresh board in place of the kept one, locked as load() locks it.
    void startAfresh();
    // Writes the board back and lets go of the lock, so that the next run
    // has it; why it could not be kept, if it could not. Once let go, the
    // board is this run's alone and is not written again.
    std::optional<std::string> keep();

    bool loaded() const { return simulator != nullptr; }
    bool locked() const { return lock != nullptr; }
    const std::shared_ptr<BridgeSimulator>& bridgeSimulator() const { return simulator; }

private:
    void lockState(const std::filesystem::path& path);

    std::shared_ptr<BridgeSimulator> simulator;
    std::unique_ptr<StateLock> lock;
    bool dirty = false;
};

}  // namespace krvctl
