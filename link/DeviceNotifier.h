// Source of the bridge's arrival and removal notices. The connection watcher
// starts one and turns what it hears into 1 (arrived) and 0 (removed) entries
// of its queue; the source reports only the bridge, in the order things happened.
#pragma once

#include <functional>

class DeviceNotifier {
public:
    using Listener = std::function<void(bool arrived)>;

    virtual ~DeviceNotifier() = default;
    // Starts delivering notices to listener, from any thread. False when the
    // system's notification service is unavailable (the program then still
    // opens the bridge at start and retries while disconnected).
    virtual bool start(Listener listener) = 0;
    // After it returns the listener is not called again.
    virtual void stop() = 0;
};
