// Source of the bridge's arrival and removal notices. The connection watcher
// starts one and turns what it hears into 1 (arrived) and 0 (removed) entries
// of its queue; the source reports only the bridge, in the order things happened.
#pragma once

#include <functional>
#include <string>
#include <utility>

class DeviceNotifier {
public:
    using Listener = std::function<void(bool arrived)>;
    // Also names the bridge the notice is about: its device node or interface
    // path as the link's enumeration spells it, empty when the source cannot
    // tell. With several bridges attached, the watcher needs it to leave the
    // link alone when a bridge other than the one in use goes.
    using NoticeListener = std::function<void(bool arrived, const std::string& node)>;

    virtual ~DeviceNotifier() = default;
    // Starts delivering notices to listener, from any thread. False when the
    // system's notification service is unavailable (the program then still
    // opens the bridge at start and retries while disconnected).
    virtual bool start(Listener listener) = 0;
    // The same, naming the node; a source that cannot tell names none.
    virtual bool startNamingNodes(NoticeListener listener) { return start(withoutNode(std::move(listener))); }
    // After it returns the listener is not called again.
    virtual void stop() = 0;

protected:
    static Listener withoutNode(NoticeListener listener) {
        if (!listener) return nullptr;
        return [named = std::move(listener)](bool arrived) { named(arrived, std::string()); };
    }
    static NoticeListener ignoringNode(Listener listener) {
        if (!listener) return nullptr;
        return [plain = std::move(listener)](bool arrived, const std::string&) { plain(arrived); };
    }
};
