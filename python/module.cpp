// _krv610h38: the board core for Python. Every call is krvctl's command on a
// bridge the script keeps open, so that a script gets the same checks, the
// same results and the same one-line errors as the command line; the
// package around it (krv610h38/__init__.py) only shapes them for Python.
// The interpreter lock is let go for every exchange with the bridge.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "board/BoardSession.h"
#include "python/SimulatorKnobs.h"
#include "board/FaultWatch.h"
#include "link/LinkTrace.h"
#include "model/FaultCatalogue.h"
#include "model/SenseData.h"
#include "model/TextEscape.h"
#include "sim/BridgeSimulator.h"
#include "tools/ArgumentValues.h"
#include "tools/CommandError.h"
#include "tools/Handlers.h"
#include "tools/Invocation.h"
#include "tools/Runner.h"

namespace py = pybind11;
using namespace krvctl;
using krvpython::bindSimulatorKnobs;
using krvpython::chipAddress;
using krvpython::SimulatorKnobs;

namespace {

// A trace file that stalls longer than this on close is reported, as krvctl does.
constexpr std::chrono::seconds TRACE_CLOSE_STALL{5};
// How often a wait looks at the interpreter's signals, so Ctrl+C ends it promptly.
constexpr std::chrono::milliseconds SIGNAL_CHECK{50};

// The exception classes, made once when the module loads.
struct Exceptions {
    py::handle base, refused, noAnswer, notConnected, fileRefused;
};
Exceptions& exceptions() {
    static Exceptions types;
    return types;
}

py::handle exceptionFor(FailureKind kind) {
    switch (kind) {
    case FailureKind::Usage:
        return PyExc_ValueError;
    case FailureKind::NoAnswer:
        return exceptions().noAnswer;
    case FailureKind::NotConnected:
        return exceptions().notConnected;
    case FailureKind::File:
        return exceptions().fileRefused;
    case FailureKind::Refused:
        break;
    }
    return exceptions().refused;
}

// C++ would take a string with a NUL in it for the part before the NUL (a
// file with a shorter name, another device): refused whole instead, as
// Python's open() refuses such a path.
const std::string& whole(const std::string& text, const char* what) {
    if (text.find('\0') != std::string::npos) usage(std::string(what) + " must not contain a null byte");
    return text;
}
const std::optional<std::string>& whole(const std::optional<std::string>& text, const char* what) {
    if (text) whole(*text, what);
    return text;
}

double epochSeconds(std::chrono::system_clock::time_point time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

// One bridge a script holds open: its session, the simulated board behind it
// if any, its trace, and the fault records faults() counts with.
class OpenBoard {
public:
    OpenBoard(const BoardTarget& target, std::shared_ptr<LinkTrace> trace) : trace(std::move(trace)) {
        auto opened = openBoardSession(target, this->trace);
        if (const OpenError* error = std::get_if<OpenError>(&opened)) {
            if (this->trace) this->trace->closeFile(TRACE_CLOSE_STALL);
            absent(error->message);
        }
        session = std::move(std::get<std::unique_ptr<BoardSession>>(opened));
        session->setOrigin(WriteOrigin::Python);
        sim = session->simulator();
        serialNumber = session->bridge().value_or(BridgeInfo{}).serialNumber;
    }
    ~OpenBoard() { close(); }

    // Closes the bridge; later calls fail as not connected. A trace file that
    // could not be written whole is reported here.
    std::optional<std::string> close() {
        std::lock_guard lock(mutex);
        session.reset();
        if (!trace) return std::nullopt;
        std::optional<std::string> problem = trace->closeFile(TRACE_CLOSE_STALL);
        trace.reset();
        return problem;
    }

    // krvctl's command on this bridge with --json; what it printed.
    std::string run(Invocation call) {
        call.inBatch = true;   // nobody is there to confirm anything
        std::lock_guard lock(mutex);
        return runForJson(opened(), call);
    }

    // Calls fn with the session, one exchange at a time.
    template <typename Fn>
    auto withSession(Fn&& fn) {
        std::lock_guard lock(mutex);
        return fn(opened());
    }

    FaultWatch& faultCounts() { return counts; }
    const std::string& serial() const { return serialNumber; }
    const std::shared_ptr<BridgeSimulator>& simulator() const { return sim; }

private:
    BoardSession& opened() {
        if (!session) absent("the board is closed");
        return *session;
    }

    std::mutex mutex;
    std::shared_ptr<BridgeSimulator> sim;
    std::shared_ptr<LinkTrace> trace;
    std::unique_ptr<BoardSession> session;
    FaultWatch counts;
    std::string serialNumber;
};

// Waits `period` without the interpreter lock, looking at its signals now and
// then: a KeyboardInterrupt raised meanwhile ends the wait with it.
void waitLettingSignalsIn(std::chrono::steady_clock::duration period) {
    const auto until = std::chrono::steady_clock::now() + period;
    for (;;) {
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) return;
        const auto step = std::min<std::chrono::steady_clock::duration>(until - now, SIGNAL_CHECK);
        py::gil_scoped_release unlocked;
        std::this_thread::sleep_for(step);
    }
}

// The sense stream of one chip, switched on when made and off when closed.
class SenseStream {
public:
    SenseStream(std::shared_ptr<OpenBoard> board, const std::string& chip, const std::string& source,
                const std::string& channels, double interval)
        : board(std::move(board)) {
        Invocation call;
        call.command = "sense";
        call.chip = chip;
        call.source = source;
        call.channels = channels;
        if (!std::isfinite(interval) || interval < 0 || interval > 86400)
            usage("interval must be a number of seconds, not " + std::to_string(interval));
        call.interval = static_cast<int>(std::lround(interval * 1000));
        request = senseRequest(call);
        py::gil_scoped_release unlocked;
        this->board->withSession([&](BoardSession& session) {
            if (const auto error = session.startSense(*request.source)) fail(*error);
            return 0;
        });
        started = std::chrono::steady_clock::now();
        on = true;
    }
    ~SenseStream() {
        py::gil_scoped_release unlocked;
        close();
    }

    // Waits one interval, then reads one sample: (time, seconds, values).
    py::tuple next() {
        if (!on) absent("the sense stream is closed");
        waitLettingSignalsIn(request.interval);
        std::optional<SenseSample> sample;
        BoardError error;
        std::chrono::system_clock::time_point time;
        double seconds = 0;
        {
            py::gil_scoped_release unlocked;
            sample = board->withSession([&](BoardSession& session) { return session.readSense(error); });
            time = std::chrono::system_clock::now();
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        }
        if (!sample) fail(error, "sense read failed: ");
        py::list numbers;
        for (const int channel : request.channels) numbers.append(readingAsDouble(sample->value(request.chip, channel)));
        return py::make_tuple(epochSeconds(time), seconds, numbers);
    }

    // Switches the bridge's streaming off; a bridge already gone is left be.
    void close() {
        if (!on) return;
        on = false;
        try {
            board->withSession([&](BoardSession& session) { return session.stopSense(); });
        } catch (const CommandError&) {
            // Closed meanwhile: nothing streams any more.
        }
    }

    std::string unit() const { return std::string(request.source->unit); }
    std::vector<int> channels() const { return request.channels; }

private:
    std::shared_ptr<OpenBoard> board;
    SenseRequest request;
    std::chrono::steady_clock::time_point started;
    bool on = false;
};

// Fault edges of the chips watched, polled as the window's fault poller does.
class FaultStream {
public:
    FaultStream(std::shared_ptr<OpenBoard> board, const std::string& chips, double interval)
        : board(std::move(board)) {
        this->chips = parseChips(chips, true);
        if (!std::isfinite(interval) || interval < 0.01 || interval > 86400)
            usage("interval must be at least 0.01 s");
        period = std::chrono::milliseconds(std::lround(interval * 1000));
    }

    // Waits one period, then polls every chip: the edges, oldest first, as
    // dicts of time, chip, edge, fault and message.
    py::list next() {
        waitLettingSignalsIn(period);
        std::vector<FaultEvent> events;
        {
            py::gil_scoped_release unlocked;
            board->withSession([&](BoardSession& session) {
                for (const uint8_t chip : chips) {
                    BoardError error;
                    auto edges = watch.poll(session, chip, error, BoardSession::FaultReader::Watcher);
                    if (!edges) fail(error, "chip " + std::to_string(chip) + ": fault read failed: ");
                    events.insert(events.end(), edges->begin(), edges->end());
                }
                return 0;
            });
        }
        py::list list;
        for (const FaultEvent& event : events) {
            py::dict item;
            item["time"] = epochSeconds(event.time);
            item["chip"] = event.chip;
            item["edge"] = event.rose ? "rise" : "recovery";
            item["fault"] = std::string(event.fault);
            item["message"] = std::string(event.message);
            list.append(item);
        }
        return list;
    }

private:
    std::shared_ptr<OpenBoard> board;
    std::vector<uint8_t> chips;
    std::chrono::milliseconds period = FAULT_POLL_PERIOD;
    FaultWatch watch;
};

std::shared_ptr<OpenBoard> openBoard(bool simulate, std::optional<std::string> device,
                                     std::optional<std::string> serial, std::optional<std::string> tracePath) {
    std::shared_ptr<LinkTrace> trace;
    if (tracePath) {
        trace = std::make_shared<LinkTrace>(LinkTraceOrigin{"krv610h38 Python module " KRV_VERSION, simulate});
        if (const std::optional<std::string> problem = trace->writeToFile(*tracePath)) fileFailure(*problem);
    }
    BoardTarget target;
    if (simulate) {
        if (device) usage("device and simulate exclude each other");
        target = serial ? BoardTarget::simulatedWithSerials({*serial}) : BoardTarget::simulated(1);
    } else if (device) {
        target = BoardTarget::atNode(*device);
    } else if (serial) {
        target = BoardTarget::withSerial(*serial);
    }
    return std::make_shared<OpenBoard>(target, trace);
}

Invocation invocation(std::string command, std::string chip = {}, std::string name = {}, std::string value = {}) {
    Invocation call;
    call.command = std::move(command);
    call.chip = std::move(chip);
    call.name = std::move(name);
    call.value = std::move(value);
    return call;
}

}  // namespace

PYBIND11_MODULE(_krv610h38, m) {
    m.doc() = "The KRV610H38 evaluation board's core; use the krv610h38 package.";

    Exceptions& types = exceptions();
    types.base = PyErr_NewExceptionWithDoc("krv610h38.BoardError",
                                           "A board, bridge or file failed; the message is krvctl's line.",
                                           PyExc_Exception, nullptr);
    const auto derived = [&](const char* name, const char* doc) {
        return py::handle(PyErr_NewExceptionWithDoc(name, doc, types.base.ptr(), nullptr));
    };
    types.refused = derived("krv610h38.BoardRefused", "The bridge or a chip refused what was asked.");
    types.noAnswer = derived("krv610h38.NoAnswer", "The bridge did not answer.");
    types.notConnected = derived("krv610h38.NotConnected", "No bridge is connected, or it was unplugged.");
    types.fileRefused = derived("krv610h38.FileRefused", "A file could not be read or written, or is malformed.");
    m.attr("BoardError") = types.base;
    m.attr("BoardRefused") = types.refused;
    m.attr("NoAnswer") = types.noAnswer;
    m.attr("NotConnected") = types.notConnected;
    m.attr("FileRefused") = types.fileRefused;

    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown) std::rethrow_exception(thrown);
        } catch (const CommandError& e) {
            const py::handle type = exceptionFor(e.kind);
            // A message quotes what it was given (a path that is not UTF-8, a
            // control character): escaped, it is always a str on one line.
            py::object error = type(py::str(printable(e.message)));
            error.attr("exit_code") = e.code;
            PyErr_SetObject(type.ptr(), error.ptr());
        }
    });

    // Each failure kind's name, as the agent's responses carry it, with its exception.
    py::dict failures;
    for (const FailureKind kind : {FailureKind::Usage, FailureKind::Refused, FailureKind::NoAnswer,
                                   FailureKind::NotConnected, FailureKind::File})
        failures[failureName(kind)] = exceptionFor(kind);
    m.attr("FAILURES") = failures;
    m.attr("EXIT_BOARD") = static_cast<int>(EXIT_BOARD);
    m.attr("EXIT_USAGE") = static_cast<int>(EXIT_USAGE);
    m.def("settings_help", &settingsHelp, "Every setting with the values it takes.");
    m.def(
        "unit_of",
        [](const std::string& source) {
            const SenseSource* found = findSenseSourceByName(lower(source));
            if (!found) usage("source must be current, temperature or voltage, not \"" + source + "\"");
            return std::string(found->unit);
        },
        "The unit of a sense source.");
    m.def(
        "list_bridges_json",
        [] {
            py::gil_scoped_release unlocked;
            try {
                return bridgeList(BoardTarget::firstAttached()).dump();
            } catch (const CommandError&) {
                // No HID access, or the system would not list: no bridges.
                return std::string("[]");
            }
        },
        "Every bridge on this computer, as krvctl --json list prints them.");

    m.def(
        "open_board",
        [](bool simulate, std::optional<std::string> device, std::optional<std::string> serial,
           std::optional<std::string> trace) {
            whole(device, "device");
            whole(serial, "serial");
            whole(trace, "trace");
            py::gil_scoped_release unlocked;
            return openBoard(simulate, std::move(device), std::move(serial), std::move(trace));
        },
        py::arg("simulate"), py::arg("device"), py::arg("serial"), py::arg("trace"));

    py::class_<OpenBoard, std::shared_ptr<OpenBoard>>(m, "OpenBoard")
        .def("run",
             [](OpenBoard& board, std::string command, std::string chip, std::string name, std::string value) {
                 for (const std::string* argument : {&command, &chip, &name, &value}) whole(*argument, "argument");
                 py::gil_scoped_release unlocked;
                 return board.run(invocation(std::move(command), std::move(chip), std::move(name), std::move(value)));
             },
             py::arg("command"), py::arg("chip") = "", py::arg("name") = "", py::arg("value") = "")
        .def("faults",
             [](OpenBoard& board, int chip) {
                 const uint8_t address = chipAddress(chip);
                 std::vector<ActiveFault> active;
                 {
                     py::gil_scoped_release unlocked;
                     board.withSession([&](BoardSession& session) {
                         BoardError error;
                         if (!board.faultCounts().poll(session, address, error))
                             fail(error, "chip " + std::to_string(chip) + ": fault read failed: ");
                         active = board.faultCounts().active(address);
                         return 0;
                     });
                 }
                 py::list list;
                 for (const ActiveFault& fault : active) {
                     py::dict item;
                     item["name"] = std::string(fault.name);
                     item["description"] = std::string(fault.description);
                     item["count"] = fault.count;
                     item["last_seen"] = fault.lastSeen ? py::object(py::float_(epochSeconds(*fault.lastSeen)))
                                                        : py::object(py::none());
                     list.append(item);
                 }
                 return list;
             })
        .def("close",
             [](OpenBoard& board) {
                 std::optional<std::string> problem;
                 {
                     py::gil_scoped_release unlocked;
                     problem = board.close();
                 }
                 if (problem) fileFailure(*problem);
             })
        // As the bridge reports it, which need not be UTF-8.
        .def_property_readonly("serial", [](const OpenBoard& board) { return printable(board.serial()); })
        .def_property_readonly("simulator", [](const OpenBoard& board) -> py::object {
            if (!board.simulator()) return py::none();
            return py::cast(SimulatorKnobs(board.simulator()));
        });

    py::class_<SenseStream, std::shared_ptr<SenseStream>>(m, "SenseStream")
        .def(py::init<std::shared_ptr<OpenBoard>, std::string, std::string, std::string, double>())
        .def("next", &SenseStream::next)
        .def("close",
             [](SenseStream& stream) {
                 py::gil_scoped_release unlocked;
                 stream.close();
             })
        .def_property_readonly("unit", &SenseStream::unit)
        .def_property_readonly("channels", &SenseStream::channels);

    py::class_<FaultStream, std::shared_ptr<FaultStream>>(m, "FaultStream")
        .def(py::init<std::shared_ptr<OpenBoard>, std::string, double>())
        .def("next", &FaultStream::next);

    py::class_<SimulatorKnobs> knobs(m, "Simulator", "The simulated board's test and demo knobs.");
    bindSimulatorKnobs(knobs);
}
