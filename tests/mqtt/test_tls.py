"""The agent on a broker that speaks only TLS and wants a client certificate."""

import getpass
import os
import socket
import ssl
import subprocess
import threading

import paho.mqtt.client as mqtt

from conftest import KRVCTL, MOSQUITTO, free_port, wait_for


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True, timeout=120)


def make_certificates(folder):
    """A CA of the test's own, a server certificate for 127.0.0.1 and a client certificate."""
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=krv test CA",
            "-keyout", "ca.key", "-out", "ca.crt", cwd=folder)
    for name, extra in (("server", ["-addext", "subjectAltName=IP:127.0.0.1"]), ("client", [])):
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=%s" % name, "-keyout", "%s.key" % name,
                "-out", "%s.csr" % name, *extra, cwd=folder)
        extension = folder / ("%s.ext" % name)
        extension.write_text("subjectAltName=IP:127.0.0.1\n" if name == "server" else "basicConstraints=CA:FALSE\n")
        openssl("x509", "-req", "-in", "%s.csr" % name, "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial",
                "-days", "2", "-out", "%s.crt" % name, "-extfile", extension.name, cwd=folder)


def test_agent_over_tls_with_a_client_certificate(tmp_path):
    make_certificates(tmp_path)
    port = free_port()
    (tmp_path / "broker.conf").write_text(
        "user %s\nlistener %d 127.0.0.1\nallow_anonymous true\npersistence false\n"
        "cafile %s\ncertfile %s\nkeyfile %s\nrequire_certificate true\n"
        % (getpass.getuser(), port, tmp_path / "ca.crt", tmp_path / "server.crt", tmp_path / "server.key"))
    broker = subprocess.Popen([MOSQUITTO, "-c", str(tmp_path / "broker.conf")], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    agent = None
    try:
        def accepting():
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=1):
                    return True
            except OSError:
                return False
        assert wait_for(accepting)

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
            agent.terminate()
            agent.wait(timeout=30)
        broker.terminate()
        broker.wait(timeout=30)
