/*
 * Serves one bridge over MQTT: requests come in on the broker's side, and a single worker thread
 * carries them out on the board session between periodic fault, status and sense readings. take()
 * checks a message and queues it under the mutex; serve() takes it out, hands it to the
 * RequestHandler and publishes the response. The mutex guards what the threads share, such as the
 * queue and the reconnect mark. Fault edges and the last published texts belong to the worker and
 * need no lock. When the board is lost the worker goes on answering, while a failure that escapes
 * serve() ends the service and leaves the link up to say so.
 */
#include "tools/agent/BridgeAgent.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "model/SenseCsv.h"
#include "model/TextEscape.h"
#include "model/TimeStamp.h"
#include "tools/CommandError.h"
#include "tools/Handlers.h"
#include "tools/Invocation.h"
#include "tools/Runner.h"

namespace krvctl {

namespace {

// The status is read again after every request; this catches what changed
// the chips otherwise (another program on the same bridge).
constexpr std::chrono::seconds STATUS_REFRESH{2};

}  // namespace

// The link's initializer reads bridgeSerial, since serial has been moved from by then, so
// bridgeSerial must be declared before link in the class. The will is handed over here because
// MQTT takes it at connect time, not later.
BridgeAgent::BridgeAgent(std::unique_ptr<BoardSession> opened, std::string serial, const MqttSettings& broker,
                         const AgentSettings& settings)
    : session(std::move(opened)), bridgeSerial(std::move(serial)), settings(settings),
      link(broker, settings.prefix + "-" + bridgeSerial,
           MqttLink::Will{settings.prefix + "/" + bridgeSerial + "/availability", "offline"}) {
    // Subscription and callbacks are set before link.start(), so that no connection or message can
    // arrive without them.
    link.subscribeOnConnect({topic("request")});
    link.onMessage = [this](const MqttMessage& message) { take(message); };
    link.onConnection = [this](bool up) {
        if (!up) return;
        // A bridge whose service ended stays offline whenever the link comes back.
        link.publish(topic("availability"), ended ? "offline" : "online", 1, true);
        // The status is left to the worker, which uses the session; this callback only marks the
        // reconnect and wakes it.
        std::lock_guard lock(mutex);
        reconnected = true;
        wake.notify_all();
    };
    // Touches the session before the worker exists, so the two cannot use it at once. A refusal
    // other than a lost connection does not stop the agent from starting.
    if (const auto error = requests.startSensingAtStart()) noteFailure(*error);
    if (const auto problem = link.start()) board(*problem);
    worker = std::thread([this] { work(); });
}

BridgeAgent::~BridgeAgent() {
    {
        // Set under the mutex so that the worker cannot miss it between testing its wait condition
        // and falling asleep. The request in hand is finished first, because serve() looks at
        // stopping only between passes.
        std::lock_guard lock(mutex);
        stopping = true;
        wake.notify_all();
    }
    worker.join();
    // Only after the join, when no other thread uses the session through the worker's loop.
    if (!lost && !ended) requests.stopSensing();
    // A clean goodbye does not fire the will: the bridge says offline itself.
    if (link.connected()) link.publish(topic("availability"), "offline", 1, true);
    link.stop();
}

// With the default prefix, leaf "2/faults" gives "krv610h38/SERIAL/2/faults".
std::string BridgeAgent::topic(const std::string& leaf) const { return settings.prefix + "/" + bridgeSerial + "/" + leaf; }

// On the network thread: nothing here may throw into the MQTT library, and
// nothing waits, so a flood is answered or dropped as it comes.
void BridgeAgent::take(const MqttMessage& message) {
    try {
        Admission admission = admitRequest(message);
        if (admission.kind == Admission::Kind::Drop) return;
        if (admission.kind == Admission::Kind::Answer) {
            respond(admission.request, admission.answer);
            return;
        }
        // Held from the test of ended to the push: a request either lands in the queue before
        // endService() empties it, or sees ended and is refused here. Either way it is not left
        // waiting for a worker that has gone.
        std::lock_guard lock(mutex);
        if (ended) {
            respond(admission.request, serviceEnded());
            return;
        }
        // The request being carried out has already left the queue and does not count: with the
        // default of 64, one may be running and 64 waiting before the next is told busy.
        if (pending.size() >= settings.maxPendingRequests) {
            respond(admission.request, refusal(EXIT_BOARD,
                                               "krvctl: busy: " + std::to_string(pending.size()) +
                                                   " requests wait for this bridge; try again later",
                                               "busy"));
            return;
        }
        pending.push_back(std::move(admission.request));
        wake.notify_all();
    } catch (...) {
        // Out of memory for one message: that message is lost, nothing else.
    }
}

void BridgeAgent::respond(const Request& request, const json& response) {
    if (request.responseTopic.empty()) return;
    link.publish(request.responseTopic, responseText(response), 1, false, request.correlation);
}

// An exception leaving a thread's function would terminate the whole process, and with it the
// service of other bridges. SimulatedWorkerFailure does not derive from std::exception, so it
// needs its own handler to keep its text.
void BridgeAgent::work() {
    try {
        serve();
    } catch (const SimulatedWorkerFailure& failure) {
        endService(failure.what());
    } catch (const std::exception& e) {
        endService(e.what());
    } catch (...) {
        endService("a failure of unknown kind");
    }
}

json BridgeAgent::serviceEnded() const {
    return refusal(EXIT_BOARD, "krvctl: the agent's service of bridge " + bridgeSerial + " has ended",
                   "not-connected");
}

// ended is set before the queue is emptied, so nothing can be added after the swap. Offline is
// published explicitly because the will does not fire while the link stays up.
void BridgeAgent::endService(const std::string& why) {
    {
        std::lock_guard lock(mutex);
        ended = true;
    }
    if (settings.log) settings.log->line("bridge " + bridgeSerial + ": service ended: " + printable(why));
    try {
        link.publish(topic("availability"), "offline", 1, true);
        std::deque<Request> unanswered;
        {
            std::lock_guard lock(mutex);
            unanswered.swap(pending);
        }
        for (const Request& request : unanswered) respond(request, serviceEnded());
    } catch (...) {
        // The will still says offline should the agent go too.
    }
}

// Holds the mutex while looking at shared state and while going to sleep, and releases it around
// board work and publishing, so that take() can queue meanwhile. Waiting requests go before the
// periodic readings.
void BridgeAgent::serve() {
    using Clock = std::chrono::steady_clock;
    auto nextFaultPoll = Clock::now();
    auto nextStatus = Clock::now();
    // Without a stream at start this is already due, so a stream first switched on by a request is
    // read in the next pass that finds the queue empty.
    auto nextSense = Clock::now() + (requests.sensing() ? requests.sensing()->interval : std::chrono::milliseconds(0));
    std::unique_lock lock(mutex);
    while (!stopping) {
        if (!pending.empty()) {
            Request request = std::move(pending.front());
            pending.pop_front();
            lock.unlock();
            answer(request);
            // Makes the status due at once, but it is read only when the queue is empty: ten
            // requests in a row cost one reading, not ten.
            nextStatus = Clock::now();
            lock.lock();
            continue;
        }
        // Read and cleared under the lock, so a reconnect during the publishing below sets it anew
        // and ends the next wait immediately.
        const bool flush = reconnected;
        reconnected = false;
        lock.unlock();
        const auto now = Clock::now();
        if (flush) {
            publishStatus(true);
            nextStatus = now + STATUS_REFRESH;
        }
        if (!lost && now >= nextFaultPoll) {
            pollFaults();
            nextFaultPoll = now + FAULT_POLL_PERIOD;
        }
        if (!lost && now >= nextStatus) {
            publishStatus(false);
            nextStatus = now + STATUS_REFRESH;
        }
        if (!lost && requests.sensing() && now >= nextSense) {
            senseOnce();
            // Counted from this pass, not from the missed due time: with a 300 ms interval, a
            // reading due at 1000 ms but taken at 1450 is followed by one at 1750, with no burst
            // to catch up.
            nextSense = now + requests.sensing()->interval;
        }
        flushEdges();
        auto due = std::min(nextFaultPoll, nextStatus);
        if (requests.sensing()) due = std::min(due, nextSense);
        // Once the board is lost the due times above no longer advance; waiting for them would
        // return at once and spin.
        if (lost) due = Clock::now() + std::chrono::seconds(1);
        lock.lock();
        wake.wait_until(lock, due, [&] { return stopping || !pending.empty() || reconnected; });
    }
}

// Other kinds of error leave lost alone, so the next period simply tries again.
void BridgeAgent::noteFailure(const BoardError& error) {
    if (error.kind == BoardError::Kind::NotConnected) lost = true;
}

void BridgeAgent::answer(const Request& request) {
    const std::optional<json> response = requests.answer(request);
    if (!response) return;
    // A successful response has no "failure" key, hence the empty default.
    if (response->value("failure", "") == "not-connected") lost = true;
    respond(request, *response);
}

void BridgeAgent::pollFaults() {
    for (const uint8_t chip : {uint8_t{2}, uint8_t{5}}) {
        BoardError error;
        // The agent's own poll: a power-on reset it reads stays for the next faults request.
        const auto events = faults.poll(*session, chip, error, BoardSession::FaultReader::Watcher);
        if (!events) {
            noteFailure(error);
            return;
        }
        for (const FaultEvent& event : *events) {
            // A full queue gives up its oldest edge and counts it, so the newest are kept while
            // the broker is away.
            if (edges.size() >= settings.maxQueuedEdges) {
                edges.pop_front();
                ++droppedEdges;
            }
            edges.push_back({topic(std::to_string(chip) + "/fault-events"), faultEventJson(event).dump()});
        }
        json active = json::array();
        for (const ActiveFault& fault : faults.active(chip))
            active.push_back(json{{"name", fault.name}, {"description", fault.description}});
        std::string text = json{{"chip", chip}, {"faults", active}}.dump();
        std::string& last = lastFaults[chip == 2 ? 0 : 1];
        // The text is remembered only once its publish succeeds, so a change seen while the link
        // is down is tried again at each poll.
        if (text != last && link.connected() &&
            link.publish(topic(std::to_string(chip) + "/faults"), text, 1, true))
            last = std::move(text);
    }
}

// The count of dropped edges goes first, as those are older than what is queued. An edge leaves
// the queue only after its publish succeeded, which keeps the order when one fails.
void BridgeAgent::flushEdges() {
    if (!link.connected()) return;
    if (droppedEdges > 0) {
        const json note{{"dropped", droppedEdges}};
        if (!link.publish(topic("fault-events-dropped"), note.dump(), 1, false)) return;
        droppedEdges = 0;
    }
    while (!edges.empty()) {
        const Outgoing& edge = edges.front();
        if (!link.publish(edge.topic, edge.payload, 1, false)) return;
        edges.pop_front();
    }
}

// force sends an unchanged status too, after a reconnect. A failed publish leaves lastStatus as it
// was, so the next reading tries again.
void BridgeAgent::publishStatus(bool force) {
    Invocation call;
    call.command = "status";
    call.chip = "both";
    std::string printed;
    try {
        printed = runForJson(*session, call);
    } catch (const CommandError& e) {
        if (e.kind == FailureKind::NotConnected) lost = true;
        return;
    }
    std::string text = responseText(json::parse(printed, nullptr, false));
    if (!force && text == lastStatus) return;
    if (link.connected() && link.publish(topic("status"), text, 1, true)) lastStatus = std::move(text);
}

// Needs an active stream, which serve() checks. The board is read even with the link down, so its
// loss is still noticed; that sample is discarded.
void BridgeAgent::senseOnce() {
    const SenseRequest& stream = *requests.sensing();
    BoardError error;
    const std::optional<SenseSample> sample = session->readSense(error);
    if (!sample) {
        noteFailure(error);
        return;
    }
    if (!link.connected()) return;
    json row = json::object();
    for (std::size_t i = 0; i < stream.channels.size(); ++i)
        row[std::to_string(stream.channels[i])] = readingAsDouble(sample->value(stream.chip, stream.channels[i]));
    // The steady clock keeps the elapsed seconds free of jumps when the system time is set.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - requests.senseStarted()).count();
    link.publish(requests.senseTopic(),
                 json{{"time", iso8601Utc(std::chrono::system_clock::now())},
                      {"seconds", seconds},
                      {"unit", stream.source->unit},
                      {"values", row}}
                     .dump(),
                 0, false);
}

}  // namespace krvctl
