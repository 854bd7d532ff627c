"""Clients that misbehave, processes and a daemon that die, and the command line's errors."""

import json
import os
import signal
import socket
import unittest

from harness import EndToEnd, VANTORY


class Clients(EndToEnd):
    # ---- faults ----
    def raw_client(self):
        client = socket.socket(socket.AF_UNIX)
        client.connect(os.path.join(self.root, "var/run/desktop/desktop.sock"))
        return client

    def assert_dropped(self, client):
        client.settimeout(30)
        try:
            while client.recv(65536):
                pass
        except ConnectionResetError:
            pass
        client.close()

    def test_garbage_oversized_and_broken_clients_are_dropped_alone(self):
        self.launch("Mail")
        self.launch_vantory()
        garbage = self.raw_client()
        garbage.sendall(b"this is not json\n")
        self.assert_dropped(garbage)

        oversized = self.raw_client()
        try:
            oversized.sendall(b"{" + b"x" * (2 * 1024 * 1024))
        except (BrokenPipeError, ConnectionResetError):
            pass
        self.assert_dropped(oversized)

        broken = self.raw_client()
        broken.sendall(b'{"type":"request","name":"connection.hel')
        broken.close()

        state = self.desktop.state()
        self.assertIsNotNone(self.desktop.app(state, "com.example.demo.mail"))
        self.assertIsNotNone(self.desktop.shown_bar(state))
        self.desktop.sim("touch", "2")
        self.assertEqual(self.desktop.state()["frontmost"], self.desktop.pid("com.example.demo.mail"))

    def test_a_control_command_with_fields_of_the_wrong_type_is_refused_and_the_daemon_goes_on(self):
        self.launch_vantory()
        client = self.raw_client()
        client.settimeout(30)
        reader = client.makefile("rb")

        def call(identifier, name, body):
            envelope = {"type": "request", "name": name, "id": identifier, "body": body}
            client.sendall(json.dumps(envelope).encode() + b"\n")
            return json.loads(reader.readline())

        self.assertEqual(call(1, "connection.hello", {"role": "control"})["type"], "reply")
        wrong = [
            {"verb": "touch", "view": "2", "viewId": "seven", "pid": "one"},
            {"verb": "answer", "button": "0", "pid": "one"},
            {"verb": "press-and-hold", "view": "2", "viewId": [], "pid": {}},
            {"verb": "hold", "modifiers": ["shift"]},
        ]
        for number, body in enumerate(wrong, start=2):
            answer = call(number, "control.command", body)
            self.assertIn("error", json.dumps(answer), body)
        client.close()
        self.assertIsNotNone(self.desktop.shown_bar(self.desktop.state()))

    def test_a_client_that_dies_loses_what_it_showed_and_its_app_ends(self):
        self.launch("Mail", "Browser")
        state = self.launch_vantory()
        os.kill(self.desktop.pid("com.example.demo.browser", state), signal.SIGKILL)
        state = self.desktop.state()
        self.assertIsNone(self.desktop.app(state, "com.example.demo.browser"))
        # Vantory heard the did-terminate: the entry dims.
        entries = self.desktop.scrubber_entries(self.desktop.shown_bar(state))
        self.assertEqual(entries[3][0], "Browser")
        self.assertLess(entries[3][1], 1.0)

        os.kill(self.desktop.pid(VANTORY, state), signal.SIGKILL)
        state = self.desktop.state()
        self.assertIsNone(self.desktop.app(state, VANTORY))
        self.assertEqual(state["bars"], [])
        self.assertEqual([item for item in state["trayItems"] if item["identifier"].startswith(VANTORY)], [])

    def test_a_daemon_that_dies_takes_every_process_with_it_and_the_next_start_is_clean(self):
        self.launch("Mail")
        state = self.launch_vantory()
        vantory = self.desktop.pid(VANTORY, state)
        os.kill(self.daemon, signal.SIGKILL)
        # Vantory quits when its link closes; the others die with the daemon.
        for pid in [vantory] + [app["pid"] for app in state["applications"]]:
            self.wait_for_exit(pid)
        # The parent-death signal reaches the daemon's other children a moment later, and
        # Vantory's own children (Lampwick) end with it: wait for every one still seen.
        for pid in self.processes_of_root():
            self.wait_for_exit(pid)
        self.assertEqual(self.processes_of_root(), [])
        self.desktop.sim("start", "--no-display")
        self.daemon = self.desktop.json("status")["pid"]
        state = self.launch_vantory()
        self.assertIsNotNone(self.desktop.shown_bar(state))

    def wait_for_exit(self, pid):
        try:
            descriptor = os.pidfd_open(pid)
        except ProcessLookupError:
            return
        import select
        select.select([descriptor], [], [], 30)
        os.close(descriptor)

    def test_errors_are_one_line_and_a_non_zero_exit(self):
        cases = [
            ("launch", "NoSuchApp"),
            ("quit", "com.example.nothing"),
            ("touch", "no-such-view"),
            ("key", "cmd+shift+nokey"),
            ("hold", "hyper"),
            ("answer", "OK"),
            ("frobnicate",),
        ]
        for arguments in cases:
            with self.subTest(arguments=arguments):
                done = self.desktop.sim(*arguments, check=False)
                self.assertNotEqual(done.returncode, 0)
                self.assertEqual(done.stdout, "")
                self.assertEqual(len(done.stderr.strip().splitlines()), 1, done.stderr)
        self.desktop.sim("stop")
        done = self.desktop.sim("state", check=False)
        self.assertNotEqual(done.returncode, 0)
        self.assertEqual(len(done.stderr.strip().splitlines()), 1)

    def test_sequence_grows_with_every_change(self):
        first = self.desktop.state()["sequence"]
        self.launch("Mail")
        second = self.desktop.state()["sequence"]
        self.assertGreater(second, first)
        self.desktop.sim("hide", "Mail")
        self.assertGreater(self.desktop.state()["sequence"], second)

    def test_reads_and_refused_commands_leave_the_sequence(self):
        self.launch("Mail")
        before = self.desktop.state()["sequence"]
        self.desktop.sim("status")
        self.desktop.json("state")
        self.assertNotEqual(self.desktop.sim("hide", "NoSuchApp", check=False).returncode, 0)
        self.assertNotEqual(self.desktop.sim("launch", "NoSuchApp", check=False).returncode, 0)
        self.assertEqual(self.desktop.state()["sequence"], before)


if __name__ == "__main__":
    unittest.main(verbosity=2)
