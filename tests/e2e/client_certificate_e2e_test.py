#!/usr/bin/env python3
"""Client certificates with the real engine, driven like a user: a TLS server that requires a
client certificate signed by a test CA, a SoftHSM token with the user's certificate and key
(behind a user PIN), and the program's card answered with real keys (xdotool).

The test CA is trusted for this run only: the test runs itself in a private mount namespace
where the system CA bundle (/etc/ssl/certs/ca-certificates.crt, which glib-networking reads)
is bind-mounted with the test CA added. Without root or unshare the cases are skipped.

    client_certificate_e2e_test.py PATH/TO/webview_test_host [unittest options]
"""
import http.server
import json
import os
import shutil
import ssl
import subprocess
import sys
import threading
import time
import unittest

SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
NAMESPACE_MARK = "QUORVEL_TEST_CA_NAMESPACE"


def private_namespace_possible():
    return (os.geteuid() == 0 and shutil.which("unshare") and shutil.which("softhsm2-util")
            and shutil.which("p11tool") and os.path.exists(SYSTEM_BUNDLE))


# Into a private mount namespace first: what the test mounts there is gone with it.
if __name__ == "__main__" and os.environ.get(NAMESPACE_MARK) is None and private_namespace_possible():
    os.environ[NAMESPACE_MARK] = "1"
    os.execvp("unshare", ["unshare", "--mount", "--propagation", "private", sys.executable,
                          os.path.abspath(__file__), *sys.argv[1:]])

import e2e_env  # noqa: E402
from e2e_env import base  # noqa: E402
from page_features_e2e_test import WidgetClicks  # noqa: E402
from program_words import said  # noqa: E402

PIN = "1234"
SUBJECT = "CN=Alice Example,O=Quorvel Test"
FILE_SUBJECT = "CN=Bob Example,O=Quorvel Test"
FILE_PASSWORD = "secret-words"
# Both servers are on 127.0.0.1; the failure names the host without its port.
ASKS_FOR_CERTIFICATE = said("The site %s asks for a client certificate, and none it accepts was presented.",
                            "127.0.0.1")


def run(*command, env=None):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)


class TestPki:
    """A test CA, the server's certificate for 127.0.0.1 and the user's certificate on a
    SoftHSM token (key and certificate, user PIN 1234), below `folder`."""

    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder)
        p = self.path
        run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", p("ca.key"), "-out", p("ca.pem"),
            "-days", "2", "-subj", "/CN=Quorvel Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        self.issue("server", "/CN=127.0.0.1", "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                   "extendedKeyUsage=serverAuth\n")
        self.issue("alice", "/CN=Alice Example/O=Quorvel Test", "extendedKeyUsage=clientAuth\n")
        # Bob's certificate in a PKCS#12 file with a password.
        self.issue("bob", "/CN=Bob Example/O=Quorvel Test", "extendedKeyUsage=clientAuth\n")
        run("openssl", "pkcs12", "-export", "-in", p("bob.pem"), "-inkey", p("bob.key"), "-out", p("bob.p12"),
            "-passout", "pass:" + FILE_PASSWORD)
        # The token, in a folder of its own, found through SoftHSM's p11-kit module.
        os.makedirs(p("tokens"))
        with open(p("softhsm2.conf"), "w") as f:
            f.write(f"directories.tokendir = {p('tokens')}\nobjectstore.backend = file\nlog.level = ERROR\n")
        self.env = dict(os.environ, SOFTHSM2_CONF=p("softhsm2.conf"), GNUTLS_PIN=PIN)
        run("softhsm2-util", "--init-token", "--free", "--label", "quorvel-test", "--pin", PIN, "--so-pin", "5678",
            env=self.env)
        for option, name in (("--load-privkey", "alice.key"), ("--load-certificate", "alice.pem")):
            run("p11tool", "--login", "--write", option, p(name), "--label", "Alice", "--id", "01",
                "pkcs11:token=quorvel-test", env=self.env)
        # The system's authorities and the test CA, for the bind mount.
        with open(p("bundle.crt"), "w") as bundle:
            with open(SYSTEM_BUNDLE) as system:
                bundle.write(system.read())
            with open(p("ca.pem")) as ca:
                bundle.write("\n" + ca.read())

    def path(self, name):
        return os.path.join(self.folder, name)

    def issue(self, name, subject, extensions):
        p = self.path
        with open(p(name + ".ext"), "w") as f:
            f.write(extensions)
        run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", p(name + ".key"), "-out", p(name + ".csr"),
            "-subj", subject)
        run("openssl", "x509", "-req", "-in", p(name + ".csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"),
            "-CAcreateserial", "-out", p(name + ".pem"), "-days", "2", "-extfile", p(name + ".ext"))


def subject_text(certificate):
    """'CN=...,O=...' of a certificate as ssl's getpeercert() gives it."""
    parts = []
    for rdn in certificate.get("subject", ()):
        for key, value in rdn:
            parts.append({"commonName": "CN", "organizationName": "O"}.get(key, key) + "=" + value)
    return ",".join(parts)


class CertificateServer(http.server.ThreadingHTTPServer):
    """HTTPS on 127.0.0.1 that requires a client certificate signed by the test CA and answers
    with the subject of the one it got (and records it). Every response closes its connection,
    so every load is a new handshake that asks for a certificate again."""
    daemon_threads = True

    def __init__(self, pki):
        super().__init__(("127.0.0.1", 0), CertificateHandler)
        self.context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        self.context.load_cert_chain(pki.path("server.pem"), pki.path("server.key"))
        self.context.load_verify_locations(pki.path("ca.pem"))
        self.context.verify_mode = ssl.CERT_REQUIRED
        self.subjects = []
        self.refused = 0
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self.serve_forever, daemon=True)
        self.thread.start()

    @property
    def url(self):
        return f"https://127.0.0.1:{self.server_address[1]}/"

    @property
    def host(self):
        return f"127.0.0.1:{self.server_address[1]}"

    def finish_request(self, request, client_address):
        # The handshake in the connection's own thread: the engine waits for the user there.
        request.settimeout(120)
        try:
            connection = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            with self.lock:
                self.refused += 1
            return
        with connection:
            with self.lock:
                self.subjects.append(subject_text(connection.getpeercert()))
            self.RequestHandlerClass(connection, client_address, self)

    def taken(self):
        with self.lock:
            return list(self.subjects)


class CertificateHandler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.path.startswith("/go?to="):  # on to another server
            self.send_response(302)
            self.send_header("Location", self.path[len("/go?to="):])
            self.send_header("Content-Length", "0")
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            return
        subject = subject_text(self.connection.getpeercert())
        body = (f"<!doctype html><title>Certificate</title><p id='subject'>{subject}</p>").encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True


@unittest.skipUnless(os.environ.get(NAMESPACE_MARK) == "1", "needs root and unshare for a private CA bundle")
class ClientCertificateTest(WidgetClicks, unittest.TestCase):
    pki = None

    @classmethod
    def setUpClass(cls):
        cls.pki = TestPki(os.path.join(base.TMP, "pki"))
        subprocess.run(["mount", "--bind", cls.pki.path("bundle.crt"), SYSTEM_BUNDLE], check=True)
        base.ENV["SOFTHSM2_CONF"] = cls.pki.path("softhsm2.conf")

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["umount", SYSTEM_BUNDLE], check=False)

    def setUp(self):
        self.server = CertificateServer(self.pki)
        self.hosts = []
        decisions = os.path.join(base.ENV["XDG_DATA_HOME"], "quorvel", "decisions.json")
        if os.path.exists(decisions):
            os.remove(decisions)

    def tearDown(self):
        for h in self.hosts:
            h.stop()
        self.server.shutdown()
        self.server.server_close()

    def start(self, title, url=None):
        h = base.Host(url or self.server.url, title)
        self.hosts.append(h)
        return h

    def mapped(self, h, name):
        h.send("mapped " + name)
        return h.wait_prefix("mapped: ") == "mapped: yes"

    def wait_mapped(self, h, name, timeout=base.WAIT):
        deadline = time.monotonic() + timeout
        while not self.mapped(h, name):
            if time.monotonic() > deadline:
                raise AssertionError(f"{name} did not show; the host printed {h.lines!r}; taken {self.server.taken()!r} "
                                     f"refused {self.server.refused}; decisions {self.decisions()!r}")
            time.sleep(0.2)

    def text(self, h, name):
        h.send("text " + name)
        return h.wait_prefix("text: ")[len("text: "):]

    def decisions(self):
        path = os.path.join(base.ENV["XDG_DATA_HOME"], "quorvel", "decisions.json")
        if not os.path.exists(path):
            return ""
        with open(path) as f:
            return f.read()

    def type_text(self, h, text):
        subprocess.run(["xdotool", "type", "--delay", "50", text], env=base.ENV, check=True)

    def answer_pin_if_asked(self, h, timeout=10):
        """Types the token's PIN into the PIN card when the engine asks for it; whether it asked."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.mapped(h, "certificate-pin-prompt"):
                time.sleep(0.3)
                self.type_text(h, PIN)
                h.keys("Return")
                return True
            if "ready" in h.lines:
                return False
            time.sleep(0.2)
        return False

    def test_the_chosen_token_certificate_is_presented_and_remembered_for_the_run(self):
        h = self.start("Certificates")
        self.wait_mapped(h, "certificate-prompt")
        self.assertEqual(self.text(h, "certificate-message"),
                         said("%s asks for a certificate to identify you.", self.server.host))
        # The first certificate is selected; Enter chooses it.
        time.sleep(0.5)
        h.keys("Return")
        asked_pin = self.answer_pin_if_asked(h)
        h.wait_line("ready")
        self.assertIn(SUBJECT, self.server.taken())
        self.assertFalse(self.mapped(h, "certificate-prompt"))
        print(f"\n  the engine asked for the token's PIN: {'yes' if asked_pin else 'no'}", file=sys.stderr)

        # Remembered for the run: the next load presents it without a question.
        presented = len(self.server.taken())
        h.send("action reload")
        h.wait_line("ready")
        self.assertGreater(len(self.server.taken()), presented)
        self.assertEqual(set(self.server.taken()), {SUBJECT})
        self.assertFalse(self.mapped(h, "certificate-prompt"))
        # Nothing is kept across runs without the checkbox, and no secret ever.
        decisions = os.path.join(base.ENV["XDG_DATA_HOME"], "quorvel", "decisions.json")
        if os.path.exists(decisions):
            with open(decisions) as f:
                kept = f.read()
            self.assertNotIn("clientCertificates", kept)
            self.assertNotIn(PIN, kept)

    def test_a_token_certificate_is_kept_across_runs_with_the_checkbox(self):
        h = self.start("Certificates")
        self.wait_mapped(h, "certificate-prompt")
        self.click_widget(h, "certificate-remember")
        self.click_widget(h, "certificate-choose")
        self.answer_pin_if_asked(h)
        h.wait_line("ready")
        self.assertEqual(self.server.taken(), [SUBJECT])
        h.stop()
        self.hosts.remove(h)
        kept = json.loads(self.decisions())["clientCertificates"][self.server.host]
        self.assertTrue(kept["uri"].startswith("pkcs11:"), kept)
        self.assertNotIn(PIN, self.decisions())

        # The next run presents it without a question (the token may want its PIN again).
        h = self.start("Certificates again")
        self.answer_pin_if_asked(h)
        h.wait_line("ready")
        self.assertEqual(set(self.server.taken()), {SUBJECT})
        self.assertFalse(self.mapped(h, "certificate-prompt"))

    def test_a_pkcs12_file_with_its_password(self):
        h = self.start("Certificates")
        self.wait_mapped(h, "certificate-prompt")
        self.click_widget(h, "certificate-file")
        h.wait_line("file-dialog")
        h.send("file " + self.pki.path("bob.p12"))
        # The file is selected and its password field has the keyboard; a wrong password asks again.
        self.wait_mapped(h, "certificate-password")
        time.sleep(0.3)
        self.type_text(h, "wrong")
        h.keys("Return")
        self.wait_mapped(h, "certificate-problem")
        self.assertEqual(self.server.taken(), [])
        time.sleep(0.3)
        self.type_text(h, FILE_PASSWORD)
        h.keys("Return")
        h.wait_line("ready")
        self.assertEqual(self.server.taken(), [FILE_SUBJECT])
        # Remembered for the run, and the password is written nowhere.
        h.send("action reload")
        h.wait_line("ready")
        self.assertEqual(set(self.server.taken()), {FILE_SUBJECT})
        self.assertNotIn(FILE_PASSWORD, self.decisions())
        with open(os.path.join(base.TMP, "host-Certificates.log"), errors="replace") as log:
            self.assertNotIn(FILE_PASSWORD, log.read())

    def test_a_certificate_chosen_for_one_server_is_never_sent_to_another(self):
        other = CertificateServer(self.pki)
        try:
            h = self.start("Certificates", self.server.url + "go?to=" + other.url)
            self.wait_mapped(h, "certificate-prompt")
            self.assertIn(self.server.host, self.text(h, "certificate-message"))
            self.screenshot("certificate-card")
            time.sleep(0.5)
            h.keys("Return")
            self.answer_pin_if_asked(h)
            # The other server asks with a card of its own; Escape sends it nothing.
            deadline = time.monotonic() + base.WAIT
            while other.host not in self.text(h, "certificate-message"):
                if time.monotonic() > deadline:
                    raise AssertionError("the other server's card did not show")
                time.sleep(0.2)
            self.assertEqual(self.server.taken(), [SUBJECT])
            time.sleep(0.5)
            h.keys("Escape")
            self.assertIn(ASKS_FOR_CERTIFICATE, h.wait_prefix("error: "))
            self.assertEqual(other.taken(), [])
        finally:
            other.shutdown()
            other.server_close()

    def screenshot(self, name):
        """QUORVEL_E2E_SCREENSHOTS=FOLDER keeps what the screen shows at this point."""
        folder = os.environ.get("QUORVEL_E2E_SCREENSHOTS")
        if folder:
            time.sleep(0.5)
            subprocess.run(["import", "-window", "root", os.path.join(folder, name + ".png")], env=base.ENV,
                           check=False)

    def test_cancel_presents_none_and_the_next_load_asks_again(self):
        h = self.start("Certificates")
        self.wait_mapped(h, "certificate-prompt")
        time.sleep(0.5)
        h.keys("Escape")
        error = h.wait_prefix("error: ")
        self.assertIn(ASKS_FOR_CERTIFICATE, error)
        self.assertEqual(self.server.taken(), [])
        self.assertFalse(self.mapped(h, "certificate-prompt"))

        # A Cancel is not remembered: the next load asks again, and Cancel (the button) again
        # presents none.
        h.send("retry")
        self.wait_mapped(h, "certificate-prompt")
        time.sleep(0.5)
        self.assertEqual(self.server.taken(), [])
        h.keys("Escape")
        self.assertIn(ASKS_FOR_CERTIFICATE, h.wait_prefix("error: "))
        self.assertEqual(self.server.taken(), [])


if __name__ == "__main__":
    e2e_env.run_suite(__doc__)
