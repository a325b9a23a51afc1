"""A bridge that a krvctl agent serves on an MQTT broker, behind the same
Board and Chip calls as a local one. Each call is one request line the agent
carries out as krvctl would; its response carries krvctl's exit code, result
and one-line error, raised here as the local calls raise them."""

import json
import queue
import shlex
import threading
import uuid
from datetime import datetime, timezone

import paho.mqtt.client as mqtt
from paho.mqtt.packettypes import PacketTypes
from paho.mqtt.properties import Properties

from . import _krv610h38 as _core

_FAILURES = {
    "usage": ValueError,
    "refused": _core.BoardRefused,
    "busy": _core.BoardRefused,
    "no-answer": _core.NoAnswer,
    "not-connected": _core.NotConnected,
    "file": _core.FileRefused,
}


def _broker_address(url):
    for scheme, port, tls in (("mqtt://", 1883, False), ("mqtts://", 8883, True)):
        if url.startswith(scheme):
            rest = url[len(scheme):].rstrip("/")
            host, _, given = rest.rpartition(":") if ":" in rest else (rest, "", "")
            if not host:
                raise ValueError('broker host missing in "%s"' % url)
            return host.strip("[]"), int(given) if given else port, tls
    raise ValueError('broker must be mqtt://HOST:PORT or mqtts://HOST:PORT, not "%s"' % url)


def _epoch(iso_time):
    return datetime.strptime(iso_time, "%Y-%m-%dT%H:%M:%S.%fZ").replace(tzinfo=timezone.utc).timestamp()


class RemoteBoard:
    """The transport under Board for a bridge on the broker."""

    def __init__(self, serial, broker, username, password, prefix, timeout, cafile):
        host, port, tls = _broker_address(broker)
        self.serial = serial
        self.simulator = None
        self._base = "%s/%s" % (prefix, serial)
        self._timeout = float(timeout)
        self._replies = "replies/%s/%s" % (username or "anonymous", uuid.uuid4().hex)
        self._lock = threading.Condition()
        self._answers = {}
        self._listeners = []          # (topic filter, queue)
        self._availability = None
        self._fault_counts = {}       # (chip, name) -> (count, last rise as epoch seconds)
        self._client = mqtt.Client(client_id="krv610h38-py-%s" % uuid.uuid4().hex[:12], protocol=mqtt.MQTTv5)
        if username:
            self._client.username_pw_set(username, password)
        if tls:
            self._client.tls_set(ca_certs=cafile)
        connected = threading.Event()

        def on_connect(client, userdata, flags, reason, properties):
            if reason == 0:
                # One subscription for all of the bridge's topics: overlapping ones
                # would each bring their own copy of a message.
                client.subscribe([(self._replies, 1), (self._base + "/#", 1)])
                connected.set()

        self._client.on_connect = on_connect
        self._client.on_message = self._received
        try:
            self._client.connect(host, port, clean_start=True)
        except OSError as error:
            raise _core.NotConnected("cannot reach the broker at %s: %s" % (broker, error)) from None
        self._client.loop_start()
        if not connected.wait(self._timeout):
            self.close()
            raise _core.NotConnected("the broker at %s did not accept the connection" % broker)
        with self._lock:
            self._lock.wait_for(lambda: self._availability is not None, self._timeout)
            state = self._availability
        if state != "online":
            self.close()
            raise _core.NotConnected("no bridge with serial %s is online at %s" % (serial, broker))

    def _received(self, client, userdata, message):
        with self._lock:
            if message.topic == self._replies:
                correlation = getattr(message.properties, "CorrelationData", None)
                self._answers[correlation] = json.loads(message.payload)
            elif message.topic == self._base + "/availability":
                self._availability = message.payload.decode()
            elif message.topic.endswith("/fault-events"):
                edge = json.loads(message.payload)
                if edge.get("edge") == "rise":
                    key = (edge["chip"], edge["fault"])
                    count, _ = self._fault_counts.get(key, (0, None))
                    self._fault_counts[key] = (count + 1, _epoch(edge["time"]))
            for topic, inbox in self._listeners:
                if mqtt.topic_matches_sub(topic, message.topic):
                    inbox.put(message.payload)
            self._lock.notify_all()

    def _request(self, line):
        correlation = uuid.uuid4().bytes
        properties = Properties(PacketTypes.PUBLISH)
        properties.ResponseTopic = self._replies
        properties.CorrelationData = correlation
        self._client.publish(self._base + "/request", line, qos=1, properties=properties)
        with self._lock:
            if not self._lock.wait_for(lambda: correlation in self._answers or self._availability == "offline",
                                       self._timeout):
                raise _core.NoAnswer("no answer from the agent for %s" % self.serial)
            if correlation not in self._answers:
                raise _core.NotConnected("the bridge %s went offline" % self.serial)
            response = self._answers.pop(correlation)
        if response["exit"] != 0:
            message = response["error"]
            command = line.split(" ", 1)[0]
            for prefix in ("krvctl: ", command + ": "):
                if message.startswith(prefix):
                    message = message[len(prefix):]
            error = _FAILURES.get(response.get("failure"), _core.BoardRefused)(message)
            error.exit_code = response["exit"]
            raise error
        return response["result"]

    def run(self, command, chip="", name="", value=""):
        words = [command] + [word for word in (chip, name, value) if word != ""]
        result = self._request(" ".join(shlex.quote(word) for word in words))
        return "" if result is None else json.dumps(result)

    def faults(self, chip):
        result = self._request("faults %d" % chip)
        with self._lock:
            counts = dict(self._fault_counts)
        return [{"name": fault["name"], "description": fault["description"],
                 "count": counts.get((chip, fault["name"]), (0, None))[0],
                 "last_seen": counts.get((chip, fault["name"]), (0, None))[1]}
                for fault in result["faults"]]

    def _listen(self, topic):
        inbox = queue.Queue()
        with self._lock:
            self._listeners.append((topic, inbox))
        return inbox

    def _stop_listening(self, inbox):
        with self._lock:
            self._listeners = [entry for entry in self._listeners if entry[1] is not inbox]

    def sense_stream(self, chip, source, channels, interval):
        return _RemoteSense(self, chip, source, channels, interval)

    def fault_stream(self, chips, interval):
        return _RemoteFaults(self, chips)

    def close(self):
        self._client.loop_stop()
        self._client.disconnect()


def _next_payload(inbox, board):
    """Waits for the next message, letting Ctrl+C in; raises when the bridge goes offline."""
    while True:
        try:
            return inbox.get(timeout=0.1)
        except queue.Empty:
            if board._availability == "offline":
                raise _core.NotConnected("the bridge %s went offline" % board.serial) from None


class _RemoteSense:
    def __init__(self, board, chip, source, channels, interval):
        self._board = board
        self.unit = _core.unit_of(source)
        stream = "%s:%s:%s:%d" % (chip, source, channels, round(interval * 1000))
        # Listening before sensing starts, so that no row goes by unseen.
        self._inbox = board._listen("%s/%s/sense/+" % (board._base, chip))
        try:
            started = board._request("sense start %s" % shlex.quote(stream))
        except Exception:
            board._stop_listening(self._inbox)
            raise
        self._open = True
        self.channels = started["channels"]

    def next(self):
        row = json.loads(_next_payload(self._inbox, self._board))
        return _epoch(row["time"]), row["seconds"], [row["values"][str(c)] for c in self.channels]

    def close(self):
        if self._open:
            self._open = False
            self._board._stop_listening(self._inbox)
            try:
                self._board._request("sense stop")
            except _core.BoardError:
                pass


class _RemoteFaults:
    def __init__(self, board, chips):
        self._board = board
        if chips not in ("2", "5", "both"):
            raise ValueError('chip must be 2 or 5 or both, not "%s"' % chips)
        self._inbox = board._listen("%s/%s/fault-events" % (board._base, "+" if chips == "both" else chips))

    def next(self):
        edge = json.loads(_next_payload(self._inbox, self._board))
        edge["time"] = _epoch(edge["time"])
        return [edge]
