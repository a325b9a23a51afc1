"""The rack's measurements (bench/rack.sh starts the broker and the agents):
an MQTT 5 subscriber on PREFIX/# that waits until every board is online and
sensing, then, over a window of SECONDS, counts the messages it receives,
reads the agents' and the broker's CPU time from /proc, and raises and clears
a fault on one board after another through requests, timing each edge from
the moment the simulator raised it to its arrival here. Prints a table.
    rack_bench.py --port PORT --seconds S --boards N --serials RACK1,RACK2,...
                  --agent-pids PID,... --broker-pid PID
"""

import argparse
import collections
import json
import math
import os
import statistics
import sys
import threading
import time
import uuid
from datetime import datetime

import paho.mqtt.client as mqtt
from paho.mqtt.packettypes import PacketTypes
from paho.mqtt.properties import Properties
from paho.mqtt.subscribeoptions import SubscribeOptions

PREFIX = "krv610h38"
SENSE_PERIOD = 0.3        # as the agents are started: --sense 2:current:1-4:300
FAULT_POLL_PERIOD = 0.5   # the agent's own
INJECT_PERIOD = 0.2
# A fault stays raised this many injection periods (1.6 s): well past a fault
# poll, so that its rise is published before it is cleared again.
HOLD_PERIODS = 8
FAULT = "SPI Watchdog Fault"
CHIPS = (2, 5)
TIMEOUT = 60.0
TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """utime + stime of the whole process, all its threads."""
    with open("/proc/%d/stat" % pid) as stat:
        text = stat.read()
    fields = text[text.rindex(")") + 2:].split()   # fields[0] is the state, the 3rd field
    return (int(fields[11]) + int(fields[12])) / TICKS


def process_name(pid):
    with open("/proc/%d/comm" % pid) as comm:
        return comm.read().strip()


def parse_utc(text):
    """'2026-12-14T21:40:01.123Z' as seconds since the epoch."""
    return datetime.strptime(text, "%Y-%m-%dT%H:%M:%S.%f%z").timestamp()


def nearest_rank(values, fraction):
    ordered = sorted(values)
    return ordered[max(0, math.ceil(fraction * len(ordered)) - 1)]


class Rack:
    """What the subscriber has seen, kept under one condition."""

    def __init__(self, port):
        self.changed = threading.Condition()
        self.messages = 0
        self.by_kind = collections.Counter()          # messages by the topic's last level
        self.online = set()
        self.sensing = set()
        self.listed = set()                           # (serial, chip) whose fault list has come
        self.edges = collections.defaultdict(list)    # (serial, chip) -> [(edge, arrival)] in arrival order
        self.responses = {}                            # correlation -> (arrival, response)
        self.replies = "rack-bench/%s/replies" % uuid.uuid4().hex
        self.subscribed = set()
        self.client = mqtt.Client(client_id="rack-bench-%s" % uuid.uuid4().hex[:8], protocol=mqtt.MQTTv5)
        self.client.on_message = self.received
        self.client.on_subscribe = self.acknowledged
        self.client.connect("127.0.0.1", port)
        self.client.loop_start()

    def received(self, client, userdata, message):
        arrival = time.time()
        topic = message.topic
        with self.changed:
            if topic == self.replies:
                self.responses[message.properties.CorrelationData] = (arrival, json.loads(message.payload))
                self.changed.notify_all()
                return
            self.messages += 1
            levels = topic.split("/")
            self.by_kind[levels[-2] if len(levels) >= 4 and levels[-2] == "sense" else levels[-1]] += 1
            if len(levels) == 3 and levels[2] == "availability":
                (self.online.add if message.payload == b"online" else self.online.discard)(levels[1])
                self.changed.notify_all()
            elif len(levels) == 4 and levels[3] == "fault-events":
                edge = json.loads(message.payload)
                if edge.get("fault") == FAULT:
                    self.edges[(levels[1], int(levels[2]))].append((edge.get("edge"), arrival))
                    self.changed.notify_all()
            elif len(levels) == 4 and levels[3] == "faults" and (levels[1], levels[2]) not in self.listed:
                self.listed.add((levels[1], levels[2]))
                self.changed.notify_all()
            elif len(levels) >= 4 and levels[3] == "sense" and levels[1] not in self.sensing:
                self.sensing.add(levels[1])
                self.changed.notify_all()

    def acknowledged(self, client, userdata, mid, reasons, properties):
        with self.changed:
            self.subscribed.add(mid)
            self.changed.notify_all()

    def wait(self, condition, timeout=TIMEOUT):
        with self.changed:
            return self.changed.wait_for(condition, timeout)

    def subscribe(self):
        # No local: the subscriber does not count the requests it sends itself.
        _, everything = self.client.subscribe("%s/#" % PREFIX, options=SubscribeOptions(qos=1, noLocal=True))
        _, replies = self.client.subscribe(self.replies, options=SubscribeOptions(qos=1))
        if not self.wait(lambda: {everything, replies} <= self.subscribed):
            sys.exit("rack: the broker did not acknowledge the subscriptions")

    def request(self, serial, line, correlation):
        properties = Properties(PacketTypes.PUBLISH)
        properties.ResponseTopic = self.replies
        properties.CorrelationData = correlation
        self.client.publish("%s/%s/request" % (PREFIX, serial), line, qos=1, properties=properties)

    def close(self):
        self.client.disconnect()
        self.client.loop_stop()


def inject(rack, serials, seconds):
    """Raises the fault on one board's chip every INJECT_PERIOD, round-robin
    over the boards (the agents' in turn) and then the other chip, and clears
    each HOLD_PERIODS later; the last ones are raised early enough to be
    cleared inside the window. The injections, by correlation data."""
    targets = [(serial, chip) for chip in CHIPS for serial in serials]
    periods = int(seconds / INJECT_PERIOD)
    sent = {}
    start = time.monotonic()
    for period in range(periods):
        threading.Event().wait(max(0.0, start + period * INJECT_PERIOD - time.monotonic()))
        changes = []
        if period + HOLD_PERIODS < periods:
            changes.append((targets[period % len(targets)], "on"))
        if period >= HOLD_PERIODS:
            changes.append((targets[(period - HOLD_PERIODS) % len(targets)], "off"))
        for (serial, chip), state in changes:
            correlation = str(len(sent)).encode()
            sent[correlation] = (serial, chip, "rise" if state == "on" else "recovery")
            rack.request(serial, 'simulate fault %d "%s" %s' % (chip, FAULT, state), correlation)
    return sent


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--seconds", type=float, required=True)
    parser.add_argument("--boards", type=int, required=True, help="simulated boards per agent")
    parser.add_argument("--serials", required=True, help="the agents' serial prefixes, comma-separated")
    parser.add_argument("--agent-pids", required=True)
    parser.add_argument("--broker-pid", type=int, required=True)
    args = parser.parse_args()
    agents = [int(pid) for pid in args.agent_pids.split(",")]
    for pid, name in [(pid, "krvctl") for pid in agents] + [(args.broker_pid, "mosquitto")]:
        if process_name(pid) != name:
            sys.exit("rack: process %d is %s, not %s" % (pid, process_name(pid), name))
    # Interleaved, so that requests in a row go to different agents.
    serials = ["%s-%04d" % (prefix, n) for n in range(1, args.boards + 1) for prefix in args.serials.split(",")]
    boards = len(serials)

    rack = Rack(args.port)
    rack.subscribe()
    # The window opens on a rack in its steady state: every board online,
    # sensing, and past its first fault poll on the broker.
    lists = {(serial, str(chip)) for serial in serials for chip in CHIPS}
    if not rack.wait(lambda: set(serials) <= rack.online and set(serials) <= rack.sensing and lists <= rack.listed):
        sys.exit("rack: after %.0f s, %d of %d boards online, %d sensing, %d of %d fault lists published"
                 % (TIMEOUT, len(rack.online & set(serials)), boards, len(rack.sensing & set(serials)),
                    len(rack.listed & lists), len(lists)))

    with rack.changed:
        messages_before = rack.messages
        kinds_before = collections.Counter(rack.by_kind)
    agents_before = sum(cpu_seconds(pid) for pid in agents)
    broker_before = cpu_seconds(args.broker_pid)
    own_before = cpu_seconds(os.getpid())
    start = time.monotonic()

    sent = inject(rack, serials, args.seconds)
    threading.Event().wait(max(0.0, start + args.seconds - time.monotonic()))

    window = time.monotonic() - start
    with rack.changed:
        messages = rack.messages - messages_before
        kinds = rack.by_kind - kinds_before
    agents_cpu = sum(cpu_seconds(pid) for pid in agents) - agents_before
    broker_cpu = cpu_seconds(args.broker_pid) - broker_before
    own_cpu = cpu_seconds(os.getpid()) - own_before
    load = os.getloadavg()[0]

    # Every answer, and every edge an answered injection should bring.
    wanted = collections.Counter((serial, chip) for serial, chip, _ in sent.values())
    rack.wait(lambda: len(rack.responses) >= len(sent)
              and all(len(rack.edges[target]) >= count for target, count in wanted.items()), timeout=10)
    rack.close()

    injected = collections.defaultdict(list)   # (serial, chip) -> [(edge, injected time)] in the order sent
    unanswered = refused = 0
    for correlation in sorted(sent, key=int):
        serial, chip, edge = sent[correlation]
        if correlation not in rack.responses:
            unanswered += 1
            continue
        response = rack.responses[correlation][1]
        if response.get("exit") != 0 or not (response.get("result") or {}).get("injected"):
            refused += 1
            continue
        injected[(serial, chip)].append((edge, parse_utc(response["result"]["injected"])))
    latencies = []
    lost = extra = mismatched = 0
    for target, raised in injected.items():
        arrived = rack.edges.get(target, [])
        for (edge, at), (seen, arrival) in zip(raised, arrived):
            if edge != seen:
                mismatched += 1
            latencies.append(arrival - at)
        lost += max(0, len(raised) - len(arrived))
        extra += max(0, len(arrived) - len(raised))
    edges = sum(len(raised) for raised in injected.values())
    if not latencies:
        sys.exit("rack: no fault edge arrived (%d injected, %d unanswered, %d refused)" % (edges, unanswered, refused))

    # What the configuration makes: a sense row per board every 300 ms, and
    # per injection one edge and one change of the retained fault list.
    expected = boards / SENSE_PERIOD + 2 * edges / window
    median = statistics.median(latencies) * 1000
    p99 = nearest_rank(latencies, 0.99) * 1000

    def per_board(cpu):
        return cpu / boards / window * 100

    print("| what | measured | baseline | goal |")
    print("|---|---|---|---|")
    print("| messages/s at the subscriber | %.1f | %.1f expected (%d boards x 1 sense row / %.1f s, "
          "+ 2 per fault edge) | the expected rate |" % (messages / window, expected, boards, SENSE_PERIOD))
    print("| agent CPU per board (%% of one core) | %.3f %% | %.3f %% (the broker's, per board) | <= 0.5 %% |"
          % (per_board(agents_cpu), per_board(broker_cpu)))
    print("| fault edge latency, median (ms) | %.0f | %.0f (the fault poll period) | |"
          % (median, FAULT_POLL_PERIOD * 1000))
    print("| fault edge latency, p99 (ms) | %.0f | %.0f (the fault poll period) | <= 1000 |"
          % (p99, FAULT_POLL_PERIOD * 1000))
    print("| fault edges lost | %d of %d | | 0 |" % (lost, edges))
    print("(%.1f s window, %d agents x %d boards; %d edges timed; %d injections unanswered, %d refused, "
          "%d edges of the wrong kind, %d extra; the subscriber itself %.1f %% of a core; load average %.1f "
          "on %d cores)" % (window, len(agents), args.boards, len(latencies), unanswered, refused, mismatched,
                            extra, own_cpu / window * 100, load, os.cpu_count()))
    print("(messages/s by topic: %s)" % ", ".join("%s %.1f" % (kind, count / window)
                                                  for kind, count in kinds.most_common()))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        sys.exit(130)
