// _krv_testbed: the umockdev testbed for the Python tests, so that the module
// runs on the real hidraw backend against a simulated bridge. The process
// must run under umockdev-wrapper, and make the testbed before opening anything.
#include <pybind11/pybind11.h>

#include <memory>
#include <string>

#include "BridgeTestbed.h"
#include "python/SimulatorKnobs.h"
#include "sim/BridgeSimulator.h"

namespace py = pybind11;

namespace {

// A plugged-in bridge: its handle in the testbed and its simulator.
struct PluggedBridge {
    int handle;
    std::string node;
    krvpython::SimulatorKnobs simulator;
};

}  // namespace

PYBIND11_MODULE(_krv_testbed, m) {
    // Local to this module: the package binds its own knobs under the same C++ type.
    py::class_<krvpython::SimulatorKnobs> knobs(m, "Simulator", py::module_local());
    krvpython::bindSimulatorKnobs(knobs);

    py::class_<PluggedBridge>(m, "PluggedBridge")
        .def_readonly("handle", &PluggedBridge::handle)
        .def_readonly("node", &PluggedBridge::node)
        .def_readonly("simulator", &PluggedBridge::simulator);

    py::class_<BridgeTestbed>(m, "Testbed")
        .def(py::init<>())
        .def(
            "plug",
            [](BridgeTestbed& testbed, const std::string& serial) {
                auto simulator = std::make_shared<BridgeSimulator>();
                if (!serial.empty()) simulator->setBoardSerialNumber(serial);
                TestbedDevice device;
                device.simulator = simulator;
                const int handle = testbed.plug(device);
                return PluggedBridge{handle, testbed.devnode(handle), krvpython::SimulatorKnobs(simulator)};
            },
            py::arg("serial") = "")
        .def("unplug", &BridgeTestbed::unplug)
        .def("replug", &BridgeTestbed::replug);
}
