"""What the agent says of the broker, once per change however many bridges
(and so connections) it serves: credentials refused at start end it with the
broker's reason; a broker not there yet, gone away, or refusing after the agent
was in is retried, and its coming back is told."""

import os
import signal
import subprocess

import pytest

from conftest import KRVCTL, USERS, wait_for


def broker_lines(agent):
    """The agent's lines about the broker, in order."""
    return [line for line in agent.log().splitlines() if "broker at" in line]


def url(broker):
    return "mqtt://127.0.0.1:%d" % broker.port


# The user name and password the agent shows (none: no --username), and the broker's reason.
REFUSED_CREDENTIALS = [
    ("wrong password", "agent", "not-the-secret", "not authorized"),
    ("no credentials", None, None, "not authorized"),
]


@pytest.mark.parametrize("user, password, reason", [case[1:] for case in REFUSED_CREDENTIALS],
                         ids=[case[0] for case in REFUSED_CREDENTIALS])
def test_refused_credentials_end_the_agent_at_start_in_one_line(broker, tmp_path, user, password, reason):
    arguments = [KRVCTL, "agent", "--broker", url(broker), "--simulate=3", "--files", str(tmp_path / "files")]
    if user:
        (tmp_path / "wrong-password").write_text(password + "\n")
        arguments += ["--username", user, "--password-file", str(tmp_path / "wrong-password")]
    done = subprocess.run(arguments, env=dict(os.environ, HOME=str(tmp_path)), capture_output=True, text=True,
                          timeout=60)
    told = [line for line in done.stderr.splitlines() if "serving bridge" not in line]
    assert done.returncode == 1, done.stderr
    assert told == ["krvctl: agent: the broker at %s refused the connection: %s" % (url(broker), reason)], done.stderr


def test_a_broker_not_there_yet_is_waited_for_and_told_once(broker, agents, clients):
    broker.stop()
    agent = agents("--simulate=3")
    unreachable = "krvctl: agent: the broker at %s is not reachable (connection refused); retrying" % url(broker)
    assert wait_for(lambda: unreachable in agent.log()), agent.log()
    broker.start()
    viewer = clients("dashboard")
    viewer.subscribe("krv610h38/+/availability")
    for serial in ("SIM-0001", "SIM-0002", "SIM-0003"):
        assert viewer.wait_payloads("krv610h38/%s/availability" % serial, lambda p: p[-1:] == ["online"])
    assert agent.process.poll() is None
    assert broker_lines(agent) == [unreachable, "krvctl: agent: connected to the broker at %s" % url(broker)]


def test_a_broker_that_goes_away_and_comes_back_is_told_once_each_way(broker, agents, clients):
    agent = agents("--simulate=3")
    connected = "krvctl: agent: connected to the broker at %s" % url(broker)
    lost = "krvctl: agent: lost the connection to the broker at %s; retrying" % url(broker)
    assert wait_for(lambda: connected in agent.log()), agent.log()
    broker.stop()
    assert wait_for(lambda: lost in agent.log()), agent.log()
    broker.start()
    assert wait_for(lambda: broker_lines(agent).count(connected) == 2), agent.log()
    operator = clients("operator")
    for serial in ("SIM-0001", "SIM-0002", "SIM-0003"):
        assert operator.request(serial, "status 2")["exit"] == 0, serial
    agent.stop()
    # Stopping is no news about the broker.
    assert broker_lines(agent) == [connected, lost, connected]


def test_a_refusal_after_the_agent_was_in_is_retried_until_the_broker_takes_it_again(broker, agents, clients):
    agent = agents("--simulate=2")
    connected = "krvctl: agent: connected to the broker at %s" % url(broker)
    lost = "krvctl: agent: lost the connection to the broker at %s; retrying" % url(broker)
    refused = "krvctl: agent: the broker at %s refused the connection: not authorized; retrying" % url(broker)
    assert wait_for(lambda: connected in agent.log()), agent.log()

    def set_agent_password(password):
        subprocess.run(["mosquitto_passwd", "-b", str(broker.folder / "passwd"), "agent", password], check=True)
    set_agent_password("changed-behind-its-back")
    broker.stop()
    broker.start()
    assert wait_for(lambda: refused in agent.log()), agent.log()
    assert agent.process.poll() is None
    # The broker reads its password file again on SIGHUP, keeping its other clients.
    set_agent_password(USERS["agent"])
    broker.process.send_signal(signal.SIGHUP)
    assert wait_for(lambda: broker_lines(agent).count(connected) == 2), agent.log()
    operator = clients("operator")
    assert operator.request("SIM-0002", "status 5")["exit"] == 0
    assert broker_lines(agent) == [connected, lost, refused, connected]
