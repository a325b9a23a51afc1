"""The agent on a broker that speaks only TLS and wants a client certificate,
and what it says when the certificates on either side do not fit."""

import getpass
import os
import socket
import ssl
import subprocess
import threading

import paho.mqtt.client as mqtt
import pytest

from conftest import KRVCTL, MOSQUITTO, TIMEOUT, free_port, wait_for


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True, timeout=120)


def make_ca(folder, name):
    """A CA of the test's own: NAME.crt and NAME.key in folder."""
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=krv test %s" % name,
            "-keyout", "%s.key" % name, "-out", "%s.crt" % name, cwd=folder)


def make_certificate(folder, name, ca, extension):
    """NAME.crt and NAME.key in folder, signed by the CA ca, with one X.509 extension line."""
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=%s" % name, "-keyout", "%s.key" % name,
            "-out", "%s.csr" % name, cwd=folder)
    (folder / ("%s.ext" % name)).write_text(extension + "\n")
    openssl("x509", "-req", "-in", "%s.csr" % name, "-CA", "%s.crt" % ca, "-CAkey", "%s.key" % ca,
            "-CAcreateserial", "-days", "2", "-out", "%s.crt" % name, "-extfile", "%s.ext" % name, cwd=folder)


def make_certificates(folder):
    """A CA of the test's own, a server certificate for 127.0.0.1 and a client certificate."""
    make_ca(folder, "ca")
    make_certificate(folder, "server", "ca", "subjectAltName=IP:127.0.0.1")
    make_certificate(folder, "client", "ca", "basicConstraints=CA:FALSE")


def start_tls_broker(folder, server):
    """mosquitto on a free loopback port, presenting server.crt and wanting a client certificate of ca's."""
    port = free_port()
    config = folder / ("broker-%s.conf" % server)
    config.write_text(
        "user %s\nlistener %d 127.0.0.1\nallow_anonymous true\npersistence false\n"
        "cafile %s\ncertfile %s\nkeyfile %s\nrequire_certificate true\n"
        % (getpass.getuser(), port, folder / "ca.crt", folder / ("%s.crt" % server), folder / ("%s.key" % server)))
    broker = subprocess.Popen([MOSQUITTO, "-c", str(config)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def accepting():
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return True
        except OSError:
            return False
    assert wait_for(accepting)
    return broker, port


def stop(process):
    if process.poll() is None:
        process.terminate()
        process.wait(timeout=TIMEOUT)


def test_agent_over_tls_with_a_client_certificate(tmp_path):
    make_certificates(tmp_path)
    broker, port = start_tls_broker(tmp_path, "server")
    agent = None
    try:
        viewer = mqtt.Client(client_id="tls-viewer", protocol=mqtt.MQTTv5)
        viewer.tls_set(ca_certs=str(tmp_path / "ca.crt"), certfile=str(tmp_path / "client.crt"),
                       keyfile=str(tmp_path / "client.key"), cert_reqs=ssl.CERT_REQUIRED)
        seen = []
        arrived = threading.Event()

        def on_message(client, userdata, message):
            seen.append((message.topic, message.payload.decode()))
            arrived.set()
        viewer.on_message = on_message
        viewer.on_connect = lambda client, *rest: client.subscribe("krv610h38/+/availability", qos=1)
        viewer.connect("127.0.0.1", port)
        viewer.loop_start()

        env = dict(os.environ, HOME=str(tmp_path))
        agent = subprocess.Popen(
            [KRVCTL, "agent", "--broker", "mqtts://127.0.0.1:%d" % port,
             "--cafile", str(tmp_path / "ca.crt"), "--certfile", str(tmp_path / "client.crt"),
             "--keyfile", str(tmp_path / "client.key"), "--simulate=1", "--files", str(tmp_path / "files")],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        assert wait_for(lambda: ("krv610h38/SIM-0001/availability", "online") in seen)
        viewer.loop_stop()
        viewer.disconnect()
    finally:
        if agent:
            stop(agent)
        stop(broker)


@pytest.fixture(scope="module")
def mismatched_certificates(tmp_path_factory):
    """The test's CA with its server and client certificates, and certificates that do not fit them."""
    folder = tmp_path_factory.mktemp("certificates")
    make_certificates(folder)
    make_ca(folder, "stranger-ca")
    make_certificate(folder, "stranger-server", "stranger-ca", "subjectAltName=IP:127.0.0.1")
    make_certificate(folder, "stranger-client", "stranger-ca", "basicConstraints=CA:FALSE")
    make_certificate(folder, "elsewhere-server", "ca", "subjectAltName=IP:127.0.0.2,DNS:elsewhere.example")
    return folder


# The broker is dialled at host and presents server's certificate; the agent
# shows client's. What the one line says after "failed: ".
UNFIT_CERTIFICATES = [
    ("broker certificate from another CA", "127.0.0.1", "stranger-server", "client",
     "its certificate is not trusted (unable to get local issuer certificate)"),
    ("broker certificate for another address", "127.0.0.1", "elsewhere-server", "client",
     "its certificate is not for 127.0.0.1 (IP address mismatch)"),
    ("broker certificate for an address, dialled by name", "localhost", "server", "client",
     "its certificate is not for localhost (hostname mismatch)"),
    ("agent certificate from another CA", "127.0.0.1", "server", "stranger-client",
     "it refused the handshake (tlsv1 alert unknown ca)"),
]


@pytest.mark.parametrize("host, server, client, said", [case[1:] for case in UNFIT_CERTIFICATES],
                         ids=[case[0] for case in UNFIT_CERTIFICATES])
def test_certificates_that_do_not_fit_end_the_agent_at_start_in_one_line(mismatched_certificates, tmp_path, host,
                                                                          server, client, said):
    folder = mismatched_certificates
    broker, port = start_tls_broker(folder, server)
    try:
        url = "mqtts://%s:%d" % (host, port)
        # Two bridges, two connections: still one line.
        done = subprocess.run(
            [KRVCTL, "agent", "--broker", url, "--cafile", str(folder / "ca.crt"),
             "--certfile", str(folder / ("%s.crt" % client)), "--keyfile", str(folder / ("%s.key" % client)),
             "--simulate=2", "--files", str(tmp_path / "files")],
            env=dict(os.environ, HOME=str(tmp_path)), capture_output=True, text=True, timeout=TIMEOUT)
    finally:
        stop(broker)
    told = [line for line in done.stderr.splitlines() if "serving bridge" not in line]
    assert done.returncode == 1, done.stderr
    assert told == ["krvctl: agent: TLS with the broker at %s failed: %s" % (url, said)], done.stderr
