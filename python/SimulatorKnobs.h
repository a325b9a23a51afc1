// The simulated board's test and demo knobs as a script sees them: faults by
// the names faults() gives, channels from 1, chips by address. Bound by the
// module, and by the tests' testbed module for a board behind umockdev.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "board/BoardController.h"
#include "sim/BridgeSimulator.h"
#include "sim/SimulatedFaults.h"
#include "tools/CommandError.h"

namespace krvpython {

using krvctl::usage;

inline uint8_t chipAddress(int chip) {
    if (chip != BoardController::UNIT_1_ADDR && chip != BoardController::UNIT_2_ADDR) usage("chip must be 2 or 5, not " + std::to_string(chip));
    return static_cast<uint8_t>(chip);
}

// The simulated board's test and demo knobs, for a script's own tests.
class SimulatorKnobs {
public:
    explicit SimulatorKnobs(std::shared_ptr<BridgeSimulator> sim) : sim(std::move(sim)) {}

    void setFault(int chip, const std::string& fault, bool present) {
        if (!setSimulatedFault(*sim, chipAddress(chip), fault, present)) usage("unknown fault \"" + fault + "\"");
    }
    void clearFaults(int chip) { sim->clearFaults(chipAddress(chip)); }
    void setLoad(int chip, int channel, double ohms) {
        if (channel < 1 || channel > 4) usage("channel must be 1 to 4");
        sim->setChannelLoad(chipAddress(chip), channel - 1, ohms);
    }
    void setSupply(double volts) { sim->setSupplyVoltage(volts); }
    void unplug() { sim->unplug(); }
    void plug() { sim->plug(); }
    bool sensing() const { return sim->isSensing(); }
    // Reads of one feature report since the board was made: a test waits on
    // it for a poller to have seen what it changed.
    int featureReads(int reportId) const { return sim->featureReadCount(static_cast<uint8_t>(reportId)); }
    int commandsReceived() const { return static_cast<int>(sim->commandCount()); }
    // The commands of one opcode only: a poller's reads in between do not count.
    int commandsWithOpcode(int opCode) const {
        if (opCode < 0 || opCode > 0xFF) usage("opcode must be 0 to 255");
        return static_cast<int>(sim->commandCount(static_cast<uint8_t>(opCode)));
    }
    std::string serial() const { return sim->boardSerialNumber(); }

private:
    std::shared_ptr<BridgeSimulator> sim;
};

template <typename Class>
void bindSimulatorKnobs(Class& knobs) {
    namespace py = pybind11;
    knobs.def("set_fault", &SimulatorKnobs::setFault, py::arg("chip"), py::arg("fault"), py::arg("present") = true,
              "Raises (or with present=False clears) a fault, by its name as faults() gives it.")
        .def("clear_faults", &SimulatorKnobs::clearFaults, py::arg("chip"))
        .def("set_load", &SimulatorKnobs::setLoad, py::arg("chip"), py::arg("channel"), py::arg("ohms"),
             "The load on a channel in ohms; 0 is an open load.")
        .def("set_supply", &SimulatorKnobs::setSupply, py::arg("volts"))
        .def("unplug", &SimulatorKnobs::unplug, "Pulls the bridge off the bus.")
        .def("plug", &SimulatorKnobs::plug)
        .def_property_readonly("sensing", &SimulatorKnobs::sensing, "Whether the bridge streams sense data now.")
        .def("feature_reads", &SimulatorKnobs::featureReads, py::arg("report_id"))
        .def_property_readonly("commands_received", &SimulatorKnobs::commandsReceived)
        .def("commands_with_opcode", &SimulatorKnobs::commandsWithOpcode, "Commands of that opcode received so far.")
        .def_property_readonly("serial", &SimulatorKnobs::serial);
}

}  // namespace krvpython
