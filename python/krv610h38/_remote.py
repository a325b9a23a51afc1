"""A bridge that a krvctl agent serves on an MQTT broker, behind the same
Board and Chip calls as a local one. Each call is one request line the agent
carries out as krvctl would; its response carries krvctl's exit code, result
and one-line error, raised here as the local calls raise them.

Anyone allowed on the bridge's topics can publish there, so a message is
taken only when it has the shape the agent gives it; anything else is
dropped in paho's network thread, which ends for good on an exception a
callback lets out."""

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

# Each failure kind's exception, by the name the agent's responses give it;
# "busy" is the agent's own (a bridge serving another request).
_FAILURES = dict(_core.FAILURES, busy=_core.BoardRefused)


# How long paho waits at most between attempts to reach a broker that went away.
_RECONNECT_AT_MOST = 5


def _broker_address(url):
    for scheme, port, tls in (("mqtt://", 1883, False), ("mqtts://", 8883, True)):
        if not url.startswith(scheme):
            continue
        rest = url[len(scheme):].rstrip("/")
        if rest.startswith("["):
            host, _, given = rest[1:].partition("]")
            if given and not given.startswith(":"):
                raise ValueError('broker must be mqtt://[ADDRESS]:PORT for an IPv6 address, not "%s"' % url)
            given = given[1:]
        else:
            host, _, given = rest.rpartition(":") if ":" in rest else (rest, "", "")
        if not host:
            raise ValueError('broker host missing in "%s"' % url)
        if given and not (given.isascii() and given.isdigit() and 0 < int(given) < 65536):
            raise ValueError('broker port must be 1 to 65535, not "%s"' % given)
        return host, int(given) if given else port, tls
    raise ValueError('broker must be mqtt://HOST:PORT or mqtts://HOST:PORT, not "%s"' % url)


def _epoch(iso_time):
    return datetime.strptime(iso_time, "%Y-%m-%dT%H:%M:%S.%fZ").replace(tzinfo=timezone.utc).timestamp()


def _json_object(payload):
    """A payload's JSON object, or None for anything else: not UTF-8, not JSON,
    nested past the parser's depth, or not an object."""
    try:
        parsed = json.loads(payload.decode("utf-8"))
    except (ValueError, RecursionError):
        return None
    return parsed if isinstance(parsed, dict) else None


def _is_number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool)


def _response(payload):
    """An agent's response, or None when the payload is not one."""
    response = _json_object(payload)
    if response is None or type(response.get("exit")) is not int:
        return None
    if response["exit"] != 0 and not isinstance(response.get("error"), str):
        return None
    return response


def _fault_edge(payload):
    """A fault edge as (chip, edge, fault, message, epoch seconds), or None."""
    edge = _json_object(payload)
    try:
        chip, kind, fault, message = edge["chip"], edge["edge"], edge["fault"], edge["message"]
        if type(chip) is not int or kind not in ("rise", "recovery") or not isinstance(fault, str) \
                or not isinstance(message, str):
            return None
        return chip, kind, fault, message, _epoch(edge["time"])
    except (TypeError, KeyError, ValueError):
        return None


class RemoteBoard:
    """The transport under Board for a bridge on the broker."""

    def __init__(self, serial, broker, username, password, prefix, timeout, cafile):
        host, port, tls = _broker_address(broker)
        self.serial = serial
        self.simulator = None
        self._broker = broker
        self._base = "%s/%s" % (prefix, serial)
        self._timeout = float(timeout)
        self._replies = "replies/%s/%s" % (username or "anonymous", uuid.uuid4().hex)
        self._lock = threading.Condition()
        self._pending = set()         # correlations of the requests waiting for an answer
        self._answers = {}
        self._listeners = []          # (topic filter, queue)
        self._availability = None
        self._connected = False
        self._connections = 0         # counts the connections made, so a call sees one lost meanwhile
        self._refusal = None          # why the broker refused the connection, if it did
        self._closed = False
        self._fault_counts = {}       # (chip, name) -> (count, last rise as epoch seconds)
        self._client = mqtt.Client(client_id="krv610h38-py-%s" % uuid.uuid4().hex[:12], protocol=mqtt.MQTTv5)
        if username:
            self._client.username_pw_set(username, password)
        if tls:
            self._client.tls_set(ca_certs=cafile)
        self._client.reconnect_delay_set(max_delay=_RECONNECT_AT_MOST)
        # Should a callback fail after all, paho logs it and carries on instead
        # of ending its thread, which would leave every later call unanswered.
        self._client.suppress_exceptions = True
        self._client.on_connect = self._on_connect
        self._client.on_disconnect = self._on_disconnect
        self._client.on_message = self._received
        try:
            self._client.connect(host, port, clean_start=True)
        except (OSError, ValueError) as error:
            raise _core.NotConnected("cannot reach the broker at %s: %s" % (broker, error)) from None
        self._client.loop_start()
        with self._lock:
            connected = self._lock.wait_for(lambda: self._connected or self._refusal is not None, self._timeout)
            connected = connected and self._connected
            if connected:
                self._lock.wait_for(lambda: self._availability is not None or not self._connected, self._timeout)
            state, refusal = self._availability, self._refusal
        if not connected:
            self.close()
            raise _core.NotConnected("the broker at %s did not accept the connection%s"
                                     % (broker, "" if refusal is None else ": %s" % refusal))
        if state != "online":
            self.close()
            raise _core.NotConnected("no bridge with serial %s is online at %s" % (serial, broker))

    def _on_connect(self, client, userdata, flags, reason, properties=None):
        if reason == 0:
            # One subscription for all of the bridge's topics: overlapping ones
            # would each bring their own copy of a message.
            client.subscribe([(self._replies, 1), (self._base + "/#", 1)])
        with self._lock:
            if reason == 0:
                self._connected = True
                self._connections += 1
            else:
                self._refusal = str(reason)
            self._lock.notify_all()

    def _on_disconnect(self, client, userdata, *reason):
        with self._lock:
            self._connected = False
            self._lock.notify_all()

    def _received(self, client, userdata, message):
        try:
            topic = message.topic
        except UnicodeDecodeError:
            return
        with self._lock:
            if topic == self._replies:
                correlation = getattr(message.properties, "CorrelationData", None)
                if correlation in self._pending:
                    response = _response(message.payload)
                    if response is not None:
                        self._answers[correlation] = response
            elif topic == self._base + "/availability":
                self._availability = message.payload.decode("utf-8", "replace")
            else:
                if topic.endswith("/fault-events"):
                    edge = _fault_edge(message.payload)
                    if edge is not None and edge[1] == "rise":
                        key = (edge[0], edge[2])
                        count, _ = self._fault_counts.get(key, (0, None))
                        self._fault_counts[key] = (count + 1, edge[4])
                for topic_filter, inbox in self._listeners:
                    if mqtt.topic_matches_sub(topic_filter, topic):
                        inbox.put(message.payload)
            self._lock.notify_all()

    def _request(self, line):
        correlation = uuid.uuid4().bytes
        properties = Properties(PacketTypes.PUBLISH)
        properties.ResponseTopic = self._replies
        properties.CorrelationData = correlation
        with self._lock:
            self._raise_if_unreachable()
            connection = self._connections
            self._pending.add(correlation)
        try:
            # QoS 0: paho would keep a QoS 1 request and send it again once the
            # broker is back, long after this call reported that it failed.
            sent = self._client.publish(self._base + "/request", line, qos=0, properties=properties)
            with self._lock:
                self._lock.wait_for(
                    lambda: correlation in self._answers or self._availability == "offline"
                    or self._connections != connection or not self._connected or self._closed,
                    self._timeout if sent.rc == mqtt.MQTT_ERR_SUCCESS else 0)
                response = self._answers.pop(correlation, None)
                if response is None:
                    if sent.rc != mqtt.MQTT_ERR_SUCCESS or self._connections != connection:
                        raise _core.NotConnected("lost the connection to the broker at %s" % self._broker)
                    self._raise_if_unreachable()
                    raise _core.NoAnswer("no answer from the agent for %s" % self.serial)
        finally:
            with self._lock:
                self._pending.discard(correlation)
        if response["exit"] != 0:
            message = response["error"]
            command = line.split(" ", 1)[0]
            for prefix in ("krvctl: ", command + ": "):
                if message.startswith(prefix):
                    message = message[len(prefix):]
            error = _FAILURES.get(response.get("failure"), _core.BoardRefused)(message)
            error.exit_code = response["exit"]
            raise error
        return response.get("result")

    def _raise_if_unreachable(self):
        """NotConnected when no call can reach the agent now; called holding the lock."""
        if self._closed:
            raise _core.NotConnected("the board is closed")
        if not self._connected:
            raise _core.NotConnected("lost the connection to the broker at %s" % self._broker)
        if self._availability == "offline":
            raise _core.NotConnected("the bridge %s went offline" % self.serial)

    def run(self, command, chip="", name="", value=""):
        words = [command] + [word for word in (chip, name, value) if word != ""]
        result = self._request(" ".join(shlex.quote(word) for word in words))
        return "" if result is None else json.dumps(result)

    def file_name(self, path):
        """A file name in the agent's folder, from the bytes Board has checked:
        it travels in a request line, which is UTF-8."""
        try:
            return path.decode("utf-8")
        except UnicodeDecodeError:
            raise ValueError("file name %r is not UTF-8, as the agent's requests are" % (path,)) from None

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
        with self._lock:
            self._closed = True
            self._lock.notify_all()
        self._client.loop_stop()
        self._client.disconnect()


def _next_payload(inbox, board):
    """Waits for the next message, letting Ctrl+C in; raises when the bridge goes
    offline or the broker goes away."""
    while True:
        try:
            return inbox.get(timeout=0.1)
        except queue.Empty:
            with board._lock:
                board._raise_if_unreachable()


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
        while True:
            row = _json_object(_next_payload(self._inbox, self._board))
            try:
                time, seconds = _epoch(row["time"]), row["seconds"]
                values = [row["values"][str(c)] for c in self.channels]
            except (TypeError, KeyError, ValueError):
                continue   # not a row the agent wrote
            if _is_number(seconds) and all(value is None or _is_number(value) for value in values):
                return time, seconds, values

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
        while True:
            edge = _fault_edge(_next_payload(self._inbox, self._board))
            if edge is not None:
                chip, kind, fault, message, time = edge
                return [{"time": time, "chip": chip, "edge": kind, "fault": fault, "message": message}]
