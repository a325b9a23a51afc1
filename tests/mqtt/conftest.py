"""A real Mosquitto broker of the tests' own on a loopback port (passwords and
an ACL), krvctl agents started against it, and MQTT 5 clients that wait on
conditions. The tests run under umockdev-wrapper: bridges plugged into the
testbed here are seen by the agent processes started from here."""

import ctypes
import getpass
import os
import pathlib
import signal
import socket
import subprocess
import threading
import time
import uuid

import paho.mqtt.client as mqtt
import pytest
from paho.mqtt.packettypes import PacketTypes
from paho.mqtt.properties import Properties

import _krv_testbed

KRVCTL = os.environ.get("KRVCTL", str(pathlib.Path(__file__).parents[2] / "build" / "krvctl"))
MOSQUITTO = os.environ.get("MOSQUITTO", "/usr/sbin/mosquitto")
# The agent is a sanitizer build's (scripts/test-agent-sanitized.sh): its
# memory is the sanitizer's to hold back, so sizes say nothing of the agent.
SANITIZED = bool(os.environ.get("KRV_AGENT_SANITIZED"))
TIMEOUT = 30.0
USERS = {"operator": "op-secret", "dashboard": "dash-secret", "agent": "agent-secret"}
ACL = """user dashboard
topic read krv610h38/#

user operator
topic readwrite krv610h38/#
topic readwrite replies/operator/#

user agent
topic readwrite krv610h38/#
topic write replies/#
"""

# Made before anything opens a device, as umockdev's preload library needs.
TESTBED = _krv_testbed.Testbed()
# The testbed names its folder in the C environment, which os.environ (read at
# start) does not see; the agents started from here must get it.
_libc = ctypes.CDLL(None)
_libc.getenv.restype = ctypes.c_char_p
if _libc.getenv(b"UMOCKDEV_DIR"):
    os.environ["UMOCKDEV_DIR"] = _libc.getenv(b"UMOCKDEV_DIR").decode()


def wait_for(condition, timeout=TIMEOUT, step=0.02):
    """Looks at condition until it holds or timeout passes; its last result."""
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result or time.monotonic() > deadline:
            return result
        threading.Event().wait(step)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Broker:
    """mosquitto on 127.0.0.1 with its own configuration; restartable on its port."""

    def __init__(self, folder: pathlib.Path):
        self.folder = folder
        self.port = free_port()
        passwords = folder / "passwd"
        passwords.write_text("")
        for user, password in USERS.items():
            subprocess.run(["mosquitto_passwd", "-b", str(passwords), user, password], check=True)
        (folder / "acl").write_text(ACL)
        (folder / "store").mkdir()
        (folder / "broker.conf").write_text(
            # Run as root (in CI), it would drop to a user that cannot read these files.
            "user %s\n" % getpass.getuser() +
            "listener %d 127.0.0.1\nallow_anonymous false\npassword_file %s\nacl_file %s\n"
            "persistence true\npersistence_location %s/\nautosave_interval 0\n"
            # A flood is held for the agent rather than dropped by the broker, so
            # that what holds it back is the agent's own bound.
            "max_queued_messages 100000\n"
            % (self.port, passwords, folder / "acl", folder / "store"))
        self.process = None
        self.start()

    def start(self):
        log = open(self.folder / "broker.log", "a")
        self.process = subprocess.Popen([MOSQUITTO, "-c", str(self.folder / "broker.conf")],
                                        stdout=log, stderr=subprocess.STDOUT)
        log.close()

        def accepting():
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                    return True
            except OSError:
                return False
        assert wait_for(accepting), (self.folder / "broker.log").read_text()

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(timeout=TIMEOUT)
        self.process = None


class Client:
    """An MQTT 5 client that keeps what it receives, by topic, and asks the agent."""

    def __init__(self, broker: Broker, user: str, clean=True, client_id=None):
        self.broker = broker
        self.user = user
        self.messages = []
        self.lock = threading.Condition()
        self.client = mqtt.Client(client_id=client_id or "test-%s" % uuid.uuid4().hex[:8], protocol=mqtt.MQTTv5)
        self.client.username_pw_set(user, USERS[user])
        self.client.on_message = self._received
        self.subscriptions = []
        self.connected = threading.Event()

        def on_connect(client, userdata, flags, reason, properties):
            if reason == 0:
                for topic in self.subscriptions:
                    client.subscribe(topic, qos=1)
                self.connected.set()

        self.client.on_connect = on_connect
        self.client.on_disconnect = lambda *args: self.connected.clear()
        properties = Properties(PacketTypes.CONNECT)
        if not clean:
            properties.SessionExpiryInterval = 3600
        self.client.reconnect_delay_set(min_delay=1, max_delay=1)
        self.client.connect("127.0.0.1", broker.port, clean_start=clean, properties=properties)
        self.client.loop_start()
        assert self.connected.wait(TIMEOUT)

    def _received(self, client, userdata, message):
        with self.lock:
            self.messages.append(message)
            self.lock.notify_all()

    def subscribe(self, topic):
        self.subscriptions.append(topic)
        result, mid = self.client.subscribe(topic, qos=1)
        assert result == mqtt.MQTT_ERR_SUCCESS

    def payloads(self, topic):
        with self.lock:
            return [m.payload.decode() for m in self.messages if mqtt.topic_matches_sub(topic, m.topic)]

    def wait_payloads(self, topic, condition, timeout=TIMEOUT):
        """Waits until condition(payloads on topic) holds; the payloads."""
        deadline = time.monotonic() + timeout
        with self.lock:
            while True:
                found = [m.payload.decode() for m in self.messages if mqtt.topic_matches_sub(topic, m.topic)]
                if condition(found) or time.monotonic() > deadline:
                    return found
                self.lock.wait(max(0.0, min(0.5, deadline - time.monotonic())))

    def request(self, serial, line, prefix="krv610h38", timeout=TIMEOUT):
        """One request as MQTT 5 request/response; the response's JSON."""
        import json
        reply_topic = "replies/%s/%s" % (self.user, uuid.uuid4().hex)
        if reply_topic not in self.subscriptions:
            self.subscribe(reply_topic)
        correlation = uuid.uuid4().bytes
        properties = Properties(PacketTypes.PUBLISH)
        properties.ResponseTopic = reply_topic
        properties.CorrelationData = correlation
        self.client.publish("%s/%s/request" % (prefix, serial), line, qos=1, properties=properties)
        deadline = time.monotonic() + timeout
        with self.lock:
            while time.monotonic() < deadline:
                for message in self.messages:
                    if message.topic == reply_topic and message.properties.CorrelationData == correlation:
                        return json.loads(message.payload)
                self.lock.wait(0.5)
        raise AssertionError("no response to %r" % line)

    def close(self):
        self.client.loop_stop()
        self.client.disconnect()


class Agent:
    """krvctl agent as its own process."""

    def __init__(self, broker: Broker, folder: pathlib.Path, *arguments):
        self.files = folder / "files"
        self.log_path = folder / ("agent-%s.log" % uuid.uuid4().hex[:6])
        (folder / "agent-password").write_text(USERS["agent"] + "\n")
        env = dict(os.environ, HOME=str(folder), XDG_STATE_HOME=str(folder / "state"))
        log = open(self.log_path, "w")
        self.process = subprocess.Popen(
            [KRVCTL, "agent", "--broker", "mqtt://127.0.0.1:%d" % broker.port, "--username", "agent",
             "--password-file", str(folder / "agent-password"), "--files", str(self.files), *arguments],
            stdout=log, stderr=subprocess.STDOUT, env=env)
        log.close()

    def log(self):
        return self.log_path.read_text()

    def stop(self, sig=signal.SIGTERM):
        if self.process.poll() is None:
            self.process.send_signal(sig)
            self.process.wait(timeout=TIMEOUT)

    def sanitizer_reports(self):
        """What a sanitizer build of the agent reported (CI runs these tests on one)."""
        return [line for line in self.log().splitlines()
                if "Sanitizer" in line or "runtime error:" in line or "LeakSanitizer" in line]


@pytest.fixture
def broker(tmp_path):
    running = Broker(tmp_path)
    yield running
    running.stop()


@pytest.fixture
def clients(broker):
    made = []

    def make(user="operator", **options):
        client = Client(broker, user, **options)
        made.append(client)
        return client
    yield make
    for client in made:
        client.close()


@pytest.fixture
def agents(broker, tmp_path):
    started = []

    def start(*arguments):
        agent = Agent(broker, tmp_path, *arguments)
        started.append(agent)
        return agent
    yield start
    for agent in started:
        agent.stop()
    for agent in started:
        assert not agent.sanitizer_reports(), agent.log()


@pytest.fixture
def testbed():
    plugged = []

    def plug(serial):
        bridge = TESTBED.plug(serial)
        plugged.append(bridge)
        return bridge
    yield plug
    for bridge in plugged:
        TESTBED.unplug(bridge.handle)
