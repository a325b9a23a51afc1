"""The agent's soak (bench/agent-soak.sh starts the broker and the agent): for
MINUTES, requests to 25 simulated bridges (status, switch, fault injection)
with one malformed request a second among them, the broker stopped with
SIGTERM and started again on the same port and the same persistence every
RESTART_EVERY seconds, and a subscriber with a persistent session on the
fault-events topics. Counts fault edges delivered against those the
injections raised, answers against requests that asked for one, the agent's
RSS at minute 1 against the end, and broker restarts survived. Prints one
table; exits 1 when the agent died.
    agent_soak.py --port PORT --minutes M --restart-every S --serial-prefix P
                  --agent-pid PID --agent-log FILE --broker-pid PID
                  --broker-conf FILE --broker-log FILE --broker-pid-file FILE
                  [--leave-out CASE,...]
"""

import argparse
import collections
import json
import os
import signal
import socket
import subprocess
import sys
import threading
import time
import uuid

import paho.mqtt.client as mqtt
from paho.mqtt.packettypes import PacketTypes
from paho.mqtt.properties import Properties
from paho.mqtt.subscribeoptions import SubscribeOptions

PREFIX = "krv610h38"
BRIDGES = 25
CHIPS = (2, 5)
# Injected faults that nothing else on a simulated chip raises: every edge of
# theirs on the broker comes from an injection made here.
FAULTS = ("SPI Watchdog Fault", "SPI Communication Error")
TICK = 0.25               # one request a tick: a malformed one every 4th, injections and valid ones between
FIRST_RSS_AT = 60.0       # minute 1
ONLINE_TIMEOUT = 60.0     # for all bridges to say online again after a restart
BROKER_TIMEOUT = 30.0     # for the broker to stop or to accept again
SETTLE_TIMEOUT = 20.0     # for the last answers and edges after the run
SESSION_EXPIRY = 3600
TICKS = os.sysconf("SC_CLK_TCK")
MALFORMED = ("non-utf8", "empty", "1mib", "nul", "no-response-topic", "wildcard-response-topic",
             "big-correlation")
VALID = ("status 2", "switch 2 1 on", "status 5", "switch 2 1 off")


def running(pid):
    """A process that has exited but was not waited for still has a /proc entry."""
    try:
        with open("/proc/%d/status" % pid) as status:
            return not any(line.startswith("State:") and "Z" in line.split()[1] for line in status)
    except OSError:
        return False


def rss_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def cpu_seconds(pid):
    """utime + stime of the whole process, all its threads; None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            text = stat.read()
    except OSError:
        return None
    fields = text[text.rindex(")") + 2:].split()   # fields[0] is the state, the 3rd field
    return (int(fields[11]) + int(fields[12])) / TICKS


def process_name(pid):
    with open("/proc/%d/comm" % pid) as comm:
        return comm.read().strip()


def accepting(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


def pause(seconds):
    threading.Event().wait(max(0.0, seconds))


class Broker:
    """The Mosquitto the driver started, restarted here on the same port with
    the same configuration (and so the same persistence folder). Each new
    process's id goes to a file, so that the driver stops it however this ends."""

    def __init__(self, pid, conf, log, pid_file, port):
        self.pid = pid
        self.conf = conf
        self.log = log
        self.pid_file = pid_file
        self.port = port
        self.process = None

    def stop(self):
        """SIGTERM, which makes it save its sessions; False if it had to be killed."""
        os.kill(self.pid, signal.SIGTERM)
        deadline = time.monotonic() + BROKER_TIMEOUT
        while running(self.pid) and time.monotonic() < deadline:
            pause(0.05)
        if running(self.pid):
            os.kill(self.pid, signal.SIGKILL)
            return False
        if self.process:
            self.process.wait()
        return True

    def start(self):
        with open(self.log, "a") as log:
            self.process = subprocess.Popen(["/usr/sbin/mosquitto", "-c", self.conf], stdout=log,
                                            stderr=subprocess.STDOUT)
        self.pid = self.process.pid
        with open(self.pid_file + ".new", "w") as out:
            out.write("%d\n" % self.pid)
        os.replace(self.pid_file + ".new", self.pid_file)
        deadline = time.monotonic() + BROKER_TIMEOUT
        while time.monotonic() < deadline and running(self.pid):
            if accepting(self.port):
                return True
            pause(0.05)
        return False


class Soak:
    """What the two clients have seen, under one condition. The subscriber's
    session outlives the broker's restarts; so does the requester's, so that
    an answer published while it reconnects waits for it on the broker."""

    def __init__(self, port, serials):
        self.changed = threading.Condition()
        self.serials = serials
        self.run = uuid.uuid4().hex[:8]
        self.replies = "agent-soak/%s/replies" % self.run
        # Availability: (serial, payload, retained, arrival) in arrival order.
        self.availability = []
        # Fault edges by (serial, chip): [(payload bytes, arrival)].
        self.edges = collections.defaultdict(list)
        self.sessions = []                 # the subscriber's "session present" at each connection
        self.subscribed = False
        self.answers = collections.defaultdict(list)   # correlation -> [(arrival, response or None)]
        self.strays = 0                    # answers on the reply topic without correlation data
        self.subscriber = self.client("sub", self.subscriber_connected, self.subscriber_received, port)
        self.requester = self.client("req", self.requester_connected, self.requester_received, port)

    def client(self, role, connected, received, port):
        client = mqtt.Client(client_id="agent-soak-%s-%s" % (role, self.run), protocol=mqtt.MQTTv5)
        client.on_connect = connected
        client.on_message = received
        client.reconnect_delay_set(min_delay=1, max_delay=2)
        client.max_inflight_messages_set(100)
        properties = Properties(PacketTypes.CONNECT)
        properties.SessionExpiryInterval = SESSION_EXPIRY
        client.connect("127.0.0.1", port, clean_start=False, properties=properties)
        client.loop_start()
        return client

    def subscriber_connected(self, client, userdata, flags, reason, properties):
        if reason != 0:
            return
        present = bool(flags.get("session present"))
        with self.changed:
            self.sessions.append(present)
            # Subscribed once: after that the broker's persistent session holds the subscriptions.
            if not present:
                client.subscribe([("%s/+/+/fault-events" % PREFIX, SubscribeOptions(qos=1)),
                                  ("%s/+/availability" % PREFIX, SubscribeOptions(qos=1))])
                self.subscribed = True
            self.changed.notify_all()

    def requester_connected(self, client, userdata, flags, reason, properties):
        if reason == 0:
            client.subscribe(self.replies, options=SubscribeOptions(qos=1))

    def subscriber_received(self, client, userdata, message):
        arrival = time.monotonic()
        levels = message.topic.split("/")
        with self.changed:
            if len(levels) == 3 and levels[2] == "availability":
                self.availability.append((levels[1], message.payload, bool(message.retain), arrival))
            elif len(levels) == 4 and levels[3] == "fault-events":
                self.edges[(levels[1], int(levels[2]))].append((message.payload, arrival))
            self.changed.notify_all()

    def requester_received(self, client, userdata, message):
        arrival = time.monotonic()
        if message.topic != self.replies:
            return
        correlation = getattr(message.properties, "CorrelationData", None)
        try:
            response = json.loads(message.payload)
        except ValueError:
            response = None
        with self.changed:
            if correlation is None:
                self.strays += 1
            else:
                self.answers[bytes(correlation)].append((arrival, response))
            self.changed.notify_all()

    def wait(self, condition, timeout):
        """Until condition holds or timeout passes; looked at again every half
        second too, for what no message announces (the agent's end)."""
        deadline = time.monotonic() + timeout
        with self.changed:
            while not condition():
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self.changed.wait(min(0.5, left))
            return True

    def online_since(self, since, retained_too=False):
        """Serials that said online after since (a fresh publication, not the broker's retained copy)."""
        with self.changed:
            return {serial for serial, payload, retained, arrival in self.availability
                    if payload == b"online" and arrival >= since and (retained_too or not retained)}

    def publish(self, serial, payload, response_topic, correlation):
        properties = Properties(PacketTypes.PUBLISH)
        if response_topic is not None:
            properties.ResponseTopic = response_topic
        if correlation is not None:
            properties.CorrelationData = correlation
        # While the broker is away paho keeps a QoS 1 message and sends it on reconnection.
        self.requester.publish("%s/%s/request" % (PREFIX, serial), payload, qos=1, properties=properties)

    def close(self):
        for client in (self.requester, self.subscriber):
            client.disconnect()
            client.loop_stop()


class Requests:
    """Every request sent, by its correlation data."""

    def __init__(self, soak):
        self.soak = soak
        self.sent = []           # dicts: kind, line, serial, at, expects, correlation
        self.by_correlation = {}

    def send(self, serial, kind, payload, expects=True, response_topic="", correlation=None, big=False):
        number = len(self.sent)
        if correlation is None:
            correlation = b"soak-%08d" % number
            if big:
                # The most MQTT allows (its length field is two bytes): just under 64 KiB.
                correlation = correlation.ljust(65535, b"c")
        if response_topic == "":
            response_topic = self.soak.replies
        record = {"kind": kind, "serial": serial, "at": time.monotonic(), "expects": expects,
                  "correlation": correlation}
        self.sent.append(record)
        if correlation is not None:
            self.by_correlation[correlation] = record
        self.soak.publish(serial, payload, response_topic, correlation)
        return record

    def answer(self, record):
        """The first answer to a request, or None."""
        if record["correlation"] is None:
            return None
        with self.soak.changed:
            got = self.soak.answers.get(record["correlation"])
            return got[0][1] if got else None

    def answered(self, record):
        if record["correlation"] is None:
            return False
        with self.soak.changed:
            return bool(self.soak.answers.get(record["correlation"]))

    def malformed(self, serial, case):
        if case == "non-utf8":
            return self.send(serial, case, b"switch 2 1 on\xff\xfe\xfd")
        if case == "empty":
            return self.send(serial, case, b"")
        if case == "1mib":
            return self.send(serial, case, b"switch 2 1 on " + b"A" * (1024 * 1024 - 14))
        if case == "nul":
            return self.send(serial, case, b"switch 2\x001 on")
        if case == "no-response-topic":
            return self.send(serial, case, b"status 2", expects=False, response_topic=None)
        if case == "wildcard-response-topic":
            return self.send(serial, case, b"status 2", expects=False,
                             response_topic="agent-soak/%s/+/#" % self.soak.run)
        return self.send(serial, case, b"status 2", big=True)


class Target:
    """One injected fault on one chip of one bridge: its on/off requests in the order sent."""

    def __init__(self, serial, chip, fault):
        self.serial = serial
        self.chip = chip
        self.fault = fault
        self.wanted = False
        self.injections = []     # (request record, state)

    def inject(self, requests, retry=False):
        """Turns the fault the other way, or, when the last request is still
        unanswered, asks again for the same state: the answered requests then
        say in order which states the simulator went through."""
        if self.injections and not requests.answered(self.injections[-1][0]):
            retry = True
        if not retry:
            self.wanted = not self.wanted
        state = "on" if self.wanted else "off"
        record = requests.send(self.serial, "inject", ('simulate fault %d "%s" %s' % (self.chip, self.fault, state)).encode())
        self.injections.append((record, self.wanted))

    def raised(self, requests):
        """The edges the answered injections made, in order."""
        state = False
        edges = []
        for record, wanted in self.injections:
            answer = requests.answer(record)
            if answer is None or answer.get("exit") != 0:
                continue
            if wanted != state:
                edges.append("rise" if wanted else "recovery")
                state = wanted
        return edges

    def settled(self, requests):
        return not self.injections or requests.answered(self.injections[-1][0])


def fault_of(payload):
    try:
        return json.loads(payload).get("fault")
    except (ValueError, AttributeError):
        return None


def delivered(soak, target):
    """This target's edges as they arrived, duplicates (the same edge again) apart."""
    seen = set()
    edges = []
    duplicates = 0
    with soak.changed:
        arrived = list(soak.edges.get((target.serial, target.chip), []))
    for payload, _ in arrived:
        try:
            edge = json.loads(payload)
        except ValueError:
            continue
        if edge.get("fault") != target.fault:
            continue
        if payload in seen:
            duplicates += 1
            continue
        seen.add(payload)
        edges.append(edge.get("edge"))
    return edges, duplicates


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--minutes", type=float, required=True)
    parser.add_argument("--restart-every", type=float, required=True)
    parser.add_argument("--serial-prefix", required=True)
    parser.add_argument("--agent-pid", type=int, required=True)
    parser.add_argument("--agent-log", required=True)
    parser.add_argument("--broker-pid", type=int, required=True)
    parser.add_argument("--broker-conf", required=True)
    parser.add_argument("--broker-log", required=True)
    parser.add_argument("--broker-pid-file", required=True)
    parser.add_argument("--leave-out", default="", help="malformed cases not sent, comma-separated")
    args = parser.parse_args()
    left_out = [case for case in args.leave_out.split(",") if case]
    unknown = [case for case in left_out if case not in MALFORMED]
    if unknown:
        sys.exit("agent-soak: no malformed case %s (there are %s)" % (", ".join(unknown), ", ".join(MALFORMED)))
    cases = [case for case in MALFORMED if case not in left_out]
    for pid, name in ((args.agent_pid, "krvctl"), (args.broker_pid, "mosquitto")):
        if process_name(pid) != name:
            sys.exit("agent-soak: process %d is %s, not %s" % (pid, process_name(pid), name))
    agent = args.agent_pid
    serials = ["%s-%04d" % (args.serial_prefix, n) for n in range(1, BRIDGES + 1)]
    broker = Broker(args.broker_pid, args.broker_conf, args.broker_log, args.broker_pid_file, args.port)

    soak = Soak(args.port, serials)
    if not soak.wait(lambda: soak.subscribed and set(serials) <= soak.online_since(0.0, retained_too=True),
                     ONLINE_TIMEOUT):
        sys.exit("agent-soak: after %.0f s, %d of %d bridges online (agent %s)"
                 % (ONLINE_TIMEOUT, len(soak.online_since(0.0, True) & set(serials)), BRIDGES,
                    "running" if running(agent) else "gone"))
    requests = Requests(soak)
    targets = [Target(serials[n % BRIDGES], CHIPS[(n // BRIDGES) % 2], FAULTS[n % 2])
               for n in range(BRIDGES * len(CHIPS))]

    duration = args.minutes * 60
    cpu_before = cpu_seconds(agent)
    start = time.monotonic()
    restart_at = [start + k * args.restart_every for k in range(1, int(duration / args.restart_every) + 1)
                  if k * args.restart_every < duration]
    restarts = []            # dicts: stopped, clean, accepting, back (all online again, or None), alive
    finished = threading.Event()

    def restarter():
        for at in restart_at:
            if finished.wait(max(0.0, at - time.monotonic())):
                return
            stopped = time.monotonic()
            record = {"stopped": stopped, "back": None, "clean": broker.stop(), "alive": False}
            restarts.append(record)
            record["accepting"] = broker.start()
            back = soak.wait(lambda: set(serials) <= soak.online_since(stopped) or not running(agent),
                             ONLINE_TIMEOUT)
            record["alive"] = running(agent)
            if back and record["alive"]:
                record["back"] = time.monotonic()

    restarting = threading.Thread(target=restarter, daemon=True)
    restarting.start()

    # The bounded run: one request a tick, so many ticks.
    first_rss = None
    first_rss_at = min(FIRST_RSS_AT, duration / 2)
    rss_by_minute = []
    died_at = None
    malformed = valid = injections = 0
    for tick in range(int(duration / TICK)):
        pause(start + tick * TICK - time.monotonic())
        now = time.monotonic()
        if not running(agent):
            died_at = now - start
            break
        if first_rss is None and now - start >= first_rss_at:
            first_rss = rss_kib(agent)
        if now - start >= 60 * (len(rss_by_minute) + 1):
            rss_by_minute.append(rss_kib(agent))
        serial = serials[tick % BRIDGES]
        if tick % 4 == 0 and cases:
            requests.malformed(serial, cases[malformed % len(cases)])
            malformed += 1
        elif tick % 2 == 1:
            # Each target's turn comes every 25 s (50 targets, two a second), well
            # past the 500 ms fault poll: every state it is put in is seen.
            targets[injections % len(targets)].inject(requests)
            injections += 1
        else:
            line = VALID[valid % len(VALID)]
            requests.send(serial, "valid", line.encode())
            valid += 1
    window = time.monotonic() - start
    cpu_after = cpu_seconds(agent)

    # The last restart's recovery, then whatever injections are still
    # unanswered asked again, a bounded number of times, until each target's
    # state is known; then the last answers and edges.
    finished.set()
    restarting.join(BROKER_TIMEOUT * 2 + ONLINE_TIMEOUT)
    if died_at is None and running(agent):
        for _ in range(3):
            open_targets = [target for target in targets if not target.settled(requests)]
            if not open_targets:
                break
            for target in open_targets:
                target.inject(requests, retry=True)
            soak.wait(lambda: all(target.settled(requests) for target in targets), SETTLE_TIMEOUT / 2)
        soak.wait(lambda: all(requests.answered(r) for r in requests.sent if r["expects"]), SETTLE_TIMEOUT)
        expected = {id(target): target.raised(requests) for target in targets}
        soak.wait(lambda: all(len(delivered(soak, target)[0]) >= len(expected[id(target)]) for target in targets),
                  SETTLE_TIMEOUT)
    if died_at is None and not running(agent):
        died_at = time.monotonic() - start
    if first_rss is None:
        first_rss = rss_kib(agent)
    last_rss = rss_kib(agent)
    soak.close()

    # Fault edges: what the answered injections raised against what arrived.
    raised = lost = extra = duplicates = out_of_order = unsettled = 0
    short = []
    for target in targets:
        wanted = target.raised(requests)
        got, doubled = delivered(soak, target)
        raised += len(wanted)
        duplicates += doubled
        lost += max(0, len(wanted) - len(got))
        if len(got) < len(wanted):
            short.append("%s chip %d %s: %d of %d" % (target.serial, target.chip, target.fault, len(got), len(wanted)))
        extra += max(0, len(got) - len(wanted))
        common = min(len(wanted), len(got))
        if got[:common] != wanted[:common]:
            out_of_order += 1
        if not target.settled(requests):
            unsettled += 1
    arrived = sum(len(delivered(soak, target)[0]) for target in targets)
    with soak.changed:
        other_edges = collections.Counter(fault_of(payload) for edges in soak.edges.values()
                                          for payload, _ in edges if fault_of(payload) not in FAULTS)
        sessions = list(soak.sessions)
        strays = soak.strays
        doubled_answers = sum(len(got) - 1 for got in soak.answers.values() if len(got) > 1)
        unasked = sum(1 for correlation in soak.answers
                      if correlation not in requests.by_correlation
                      or not requests.by_correlation[correlation]["expects"])
        offline_outside = sum(1 for serial, payload, retained, arrival in soak.availability
                              if payload == b"offline" and not retained
                              and not any(r["stopped"] - 1 <= arrival <= (r["back"] or r["stopped"] + ONLINE_TIMEOUT)
                                          for r in restarts))

    # Answers: a request sent from a second before a broker stop until its
    # bridges are all back may be dropped by the broker (the agent's sessions
    # start clean); any other should be answered.
    def in_restart(record):
        return any(r["stopped"] - 1 <= record["at"] <= (r["back"] or r["stopped"] + ONLINE_TIMEOUT) + 1
                   for r in restarts)
    asking = [r for r in requests.sent if r["expects"]]
    steady = [r for r in asking if not in_restart(r)]
    around = [r for r in asking if in_restart(r)]
    answered_steady = sum(1 for r in steady if requests.answered(r))
    answered_around = sum(1 for r in around if requests.answered(r))
    refused_valid = sum(1 for r in requests.sent if r["kind"] in ("valid", "inject") and requests.answered(r)
                        and (requests.answer(r) or {}).get("exit") != 0)
    by_case = collections.Counter(r["kind"] for r in requests.sent if r["kind"] in MALFORMED)
    answered_case = collections.Counter(r["kind"] for r in requests.sent
                                        if r["kind"] in MALFORMED and requests.answered(r))
    exits_case = collections.defaultdict(set)
    for r in requests.sent:
        if r["kind"] in MALFORMED and requests.answered(r):
            exits_case[r["kind"]].add(str((requests.answer(r) or {}).get("exit")))

    def case_figures(case):
        exits = " exit %s" % "/".join(sorted(exits_case[case])) if exits_case[case] else ""
        return "%s %d/%d answered%s" % (case, answered_case[case], by_case[case], exits)
    survived = sum(1 for r in restarts if r["back"] is not None)
    reconnects = [r["back"] - r["stopped"] for r in restarts if r["back"] is not None]
    alive = died_at is None

    def mib(kib):
        return "%.1f MiB" % (kib / 1024) if kib is not None else "n/a"

    growth = "" if first_rss is None or last_rss is None else " (%+.1f MiB)" % ((last_rss - first_rss) / 1024)
    print("| what | measured | expected |")
    print("|---|---|---|")
    print("| agent running at the end | %s | yes |"
          % ("yes" if alive else "no: died %.1f s into the run" % died_at))
    print("| fault edges delivered / raised | %d / %d | %d / %d |" % (arrived, raised, raised, raised))
    print("| fault edges lost | %d | 0 |" % lost)
    print("| answers / requests that asked for one | %d / %d | %d / %d |"
          % (answered_steady + answered_around, len(asking), len(asking), len(asking)))
    print("| ... sent while all was up | %d / %d | %d / %d |" % (answered_steady, len(steady), len(steady), len(steady)))
    print("| ... sent around a broker restart | %d / %d | <= %d (may be dropped while the agent reconnects) |"
          % (answered_around, len(around), len(around)))
    print("| answers to requests that asked for none | %d | 0 |" % unasked)
    print("| agent RSS at %.0f s / at the end | %s / %s%s | flat |"
          % (first_rss_at, mib(first_rss), mib(last_rss), growth))
    print("| broker restarts survived / done | %d / %d | %d / %d |" % (survived, len(restarts), len(restarts),
                                                                       len(restarts)))
    print("(%.1f s run; %d requests: %d valid, %d injections, %d malformed: %s; cases left out: %s)"
          % (window, len(requests.sent), valid, injections, malformed,
             ", ".join(case_figures(case) for case in cases) or "none",
             ", ".join(left_out) or "none"))
    print("(fault edges: %d arrived twice, %d extra, %d targets out of order, %d targets whose last injection "
          "stayed unanswered; edges of faults not injected: %s)"
          % (duplicates, extra, out_of_order, unsettled,
             ", ".join("%s %d" % (fault, count) for fault, count in other_edges.most_common()) or "none"))
    print("(valid requests and injections refused: %d; answers twice: %d; answers without correlation: %d)"
          % (refused_valid, doubled_answers, strays))
    print("(restarts: all bridges online again after %s s; broker stopped cleanly %d/%d, accepting again %d/%d; "
          "subscriber session kept %d/%d reconnections; unexpected offline messages: %d)"
          % (", ".join("%.1f" % s for s in reconnects) or "-", sum(1 for r in restarts if r["clean"]),
             len(restarts), sum(1 for r in restarts if r.get("accepting")), len(restarts), sum(sessions[1:]),
             len(sessions) - 1, offline_outside))
    if short:
        print("(edges lost on %d targets, arrived of raised: %s%s)"
              % (len(short), "; ".join(short[:6]), "; ..." if len(short) > 6 else ""))
    if cpu_before is not None and cpu_after is not None:
        print("(agent CPU over the run: %.1f %% of one core)" % ((cpu_after - cpu_before) / window * 100))
    if rss_by_minute:
        print("(agent RSS by minute: %s)" % ", ".join(mib(kib) for kib in rss_by_minute))
    # What came in large since the first reading: growth beyond it is the agent's own.
    big_since = sum(len(r["correlation"]) for r in requests.sent
                    if r["kind"] == "big-correlation" and r["at"] - start >= first_rss_at)
    if big_since:
        print("(64 KiB correlation data sent after the first RSS reading: %.1f MiB)" % (big_since / 1024 / 1024))
    with open(args.agent_log, errors="replace") as log:
        lines = [line.rstrip("\n") for line in log if "serving bridge" not in line]
    if lines:
        print("(agent log, %d lines besides serving bridge ...; the last ones:)" % len(lines))
        for line in lines[-15:]:
            print("    " + line)
    return 0 if alive else 1


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        sys.exit(130)
