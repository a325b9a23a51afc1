"""The agent's broker and clients, borrowed from the agent's tests: the same
Mosquitto on a loopback port of the test's own, with its users and ACL.
Loaded under a name of its own, since pytest knows only one module called
conftest at a time."""

import importlib.util
import pathlib

_path = pathlib.Path(__file__).parents[1] / "mqtt" / "conftest.py"
_spec = importlib.util.spec_from_file_location("krv_mqtt_conftest", _path)
mqtt = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(mqtt)

broker = mqtt.broker
clients = mqtt.clients
agents = mqtt.agents
