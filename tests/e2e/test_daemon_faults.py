"""Clients that send what the daemon must refuse: numbers beyond any range, nesting without end,
messages over the bound, holds it cannot keep, connections without end, a process out of
descriptors, and a socket folder that leads elsewhere. Each is refused with an error, and the
daemon and its other clients go on."""

import json
import os
import resource
import shutil
import socket
import subprocess
import tempfile

from harness import EndToEnd, SIM

MEBIBYTE = 1024 * 1024


class Client:
    """A raw client on the daemon's socket, one envelope per line."""

    def __init__(self, root):
        self.socket = socket.socket(socket.AF_UNIX)
        self.socket.settimeout(30)
        self.socket.connect(os.path.join(root, "var/run/desktop/desktop.sock"))
        self.reader = self.socket.makefile("rb")

    def send(self, identifier, name, body_text):
        line = '{"body":%s,"id":%d,"name":"%s","type":"request"}\n' % (body_text, identifier, name)
        self.socket.sendall(line.encode())

    def call(self, identifier, name, body):
        self.send(identifier, name, json.dumps(body))
        return self.answer()

    def answer(self):
        """The next reply or error; events that come meanwhile are passed over."""
        while True:
            line = self.reader.readline()
            if not line:
                return None
            envelope = json.loads(line)
            if envelope["type"] != "event":
                return envelope

    def hello(self, role):
        return self.call(1, "connection.hello", {"role": role})

    def close(self):
        self.reader.close()
        self.socket.close()


def nested(depth):
    return "[" * depth + "]" * depth


class DaemonFaults(EndToEnd):
    def client(self):
        client = Client(self.root)
        self.addCleanup(client.close)
        return client

    def assert_alive(self):
        self.assertGreater(self.desktop.json("status")["pid"], 0)

    def test_a_view_named_by_digits_beyond_sixty_four_bits_is_refused(self):
        self.launch_vantory()
        for digits in ("99999999999999999999999", "18446744073709551616"):
            done = self.desktop.sim("touch", digits, check=False)
            self.assertNotEqual(done.returncode, 0)
            self.assertIn("no item " + digits, done.stderr)
        self.assert_alive()
        self.assertIsNotNone(self.desktop.shown_bar(self.desktop.state()))

    def test_a_command_nested_without_end_is_answered_and_its_client_goes_on(self):
        control = self.client()
        self.assertEqual(control.hello("control")["type"], "reply")
        control.send(2, "control.command", '{"verb":"launch","app":%s}' % nested(100000))
        refused = control.answer()
        self.assertEqual((refused["type"], refused["id"]), ("error", 2))
        self.assertIn("nests deeper than 256", refused["message"])
        status = control.call(3, "control.command", {"verb": "status"})
        self.assertEqual((status["type"], status["id"]), ("reply", 3))
        self.assertEqual(status["body"]["pid"], self.daemon)

    def test_a_bar_nested_without_end_is_refused_and_state_still_answers(self):
        self.launch_vantory()
        process = self.client()
        self.assertEqual(process.hello("process")["type"], "reply")
        tree = '{"id":1,"kind":"touchBar","properties":{"title":%s},"children":[]}' % nested(100000)
        process.send(2, "touchBar.presentSystemModal", '{"identifier":"deep","tree":%s}' % tree)
        refused = process.answer()
        self.assertEqual((refused["type"], refused["id"]), ("error", 2))
        state = self.desktop.state()
        self.assertIsNotNone(self.desktop.shown_bar(state))
        asked = process.call(3, "process.info", {})
        self.assertEqual((asked["type"], asked["id"]), ("reply", 3))

    def test_a_message_over_the_bound_is_answered_and_its_sender_goes_on(self):
        process = self.client()
        self.assertEqual(process.hello("process")["type"], "reply")
        title = "x" * (MEBIBYTE + 100)
        process.send(7, "touchBar.presentSystemModal", json.dumps({"identifier": "large", "tree": {"id": 1, "kind": "touchBar", "properties": {"title": title}}}))
        refused = process.answer()
        self.assertEqual((refused["type"], refused["id"], refused["name"]), ("error", 7, "touchBar.presentSystemModal"))
        self.assertIn("larger than 1048576 bytes", refused["message"])
        asked = process.call(8, "process.info", {})
        self.assertEqual((asked["type"], asked["id"]), ("reply", 8))
        self.assert_alive()

    def test_a_hold_the_daemon_cannot_keep_is_refused(self):
        self.launch("Mail")
        self.launch_vantory()
        control = self.client()
        self.assertEqual(control.hello("control")["type"], "reply")
        for number, seconds in enumerate(("9.3e9", "2147483648", "3600.5", "-1"), start=2):
            control.send(number, "control.command", '{"verb":"press-and-hold","view":"2","seconds":%s}' % seconds)
            answer = control.answer()
            self.assertEqual(answer["id"], number)
            self.assertEqual(answer["body"], {"error": "press-and-hold: seconds must be from 0 to 3600"}, seconds)
        held = control.call(9, "control.command", {"verb": "press-and-hold", "view": "2", "seconds": 0.2})
        self.assertIn("view", held["body"])

    def test_connections_that_never_say_hello_are_bounded_per_process_and_dropped(self):
        idle = [self.client() for _ in range(8)]
        # The ninth from the same process is hung up on at once; another process is served.
        ninth = self.client()
        try:
            self.assertIsNone(ninth.hello("control"))
        except (ConnectionResetError, BrokenPipeError):
            pass
        self.assert_alive()
        # A hello that never comes ends the connection: each idle one hears the end.
        for client in idle:
            self.assertEqual(client.socket.recv(1), b"")
        control = self.client()
        self.assertEqual(control.hello("control")["type"], "reply")

    def test_out_of_descriptors_a_new_client_is_hung_up_on_and_the_daemon_serves_again(self):
        open_now = len(os.listdir("/proc/%d/fd" % self.daemon))
        soft, hard = resource.prlimit(self.daemon, resource.RLIMIT_NOFILE)
        resource.prlimit(self.daemon, resource.RLIMIT_NOFILE, (open_now + 2, hard))
        try:
            heard = []
            for _ in range(4):
                client = self.client()
                try:
                    heard.append(client.hello("control"))
                except (ConnectionResetError, BrokenPipeError):
                    heard.append(None)
            # Some are served; the rest are hung up on rather than left waiting.
            self.assertIn(None, heard)
            self.assertEqual(heard[0]["type"], "reply")
        finally:
            resource.prlimit(self.daemon, resource.RLIMIT_NOFILE, (soft, hard))
        self.assert_alive()

    def test_a_socket_folder_that_is_a_link_or_open_to_others_is_refused(self):
        root = tempfile.mkdtemp(prefix="vantory-e2e-", dir="/tmp")
        elsewhere = tempfile.mkdtemp(prefix="vantory-elsewhere-", dir="/tmp")
        self.addCleanup(shutil.rmtree, root, True)
        self.addCleanup(shutil.rmtree, elsewhere, True)
        os.makedirs(os.path.join(root, "var/run"))
        folder = os.path.join(root, "var/run/desktop")
        os.symlink(elsewhere, folder)

        def start():
            return subprocess.run([SIM, "--root", root, "start", "--no-display"], capture_output=True, text=True, timeout=60)

        done = start()
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("is no folder of its own", done.stderr)
        self.assertEqual(os.listdir(elsewhere), [])

        os.unlink(folder)
        os.mkdir(folder)
        os.chmod(folder, 0o777)
        done = start()
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("is writable by others", done.stderr)
        self.assertFalse(os.path.exists(os.path.join(folder, "desktop.sock")))
