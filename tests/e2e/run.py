#!/usr/bin/env python3
"""End-to-end tests: the desktop daemon with the real Vantory, Lampwick and simulated
applications, driven through desktop-sim. Each case starts a desktop on a fresh demo root and
stops it again; waits are wait-settled (or answers that come when their work is done), never
sleeps, and every case has a time limit."""

import json
import os
import plistlib
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import unittest

BINARY = os.environ.get("VANTORY_BINARY_DIR", os.path.join(os.path.dirname(__file__), "../../build/default"))
SIM = os.path.join(BINARY, "bin", "desktop-sim")
DEFAULTS = os.environ.get("DEFAULTS_TOOL", os.path.join(BINARY, "desktop/defaults/defaults"))
SHORTCUT_DATA = os.environ.get("SHORTCUT_DATA", os.path.join(BINARY, "tests/e2e/shortcut-data"))
VANTORY = "com.example.vantory"
STRIP_BUTTON = VANTORY + ".controlStrip"
LAMPWICK_ITEM = VANTORY + ".Lampwick"
CASE_TIME_LIMIT = 120
# cmd+shift+space: key code 49, Shift | Command.
SHORTCUT = ("cmd+shift+space", 49, 0x20000 | 0x100000)


class TimeLimit(Exception):
    pass


def walk(node):
    yield node
    for child in node.get("children", []):
        yield from walk(child)


class Desktop:
    def __init__(self, root):
        self.root = root

    def sim(self, *arguments, check=True):
        done = subprocess.run([SIM, "--root", self.root, *arguments], capture_output=True, text=True, timeout=90)
        if check and done.returncode != 0:
            raise AssertionError("desktop-sim %s failed: %s" % (" ".join(arguments), done.stderr.strip()))
        return done

    def json(self, *arguments):
        return json.loads(self.sim(*arguments).stdout)

    def state(self):
        self.settle()
        return self.json("state")

    def settle(self):
        self.sim("wait-settled")

    def defaults(self, *arguments):
        environment = dict(os.environ, VANTORY_ROOT=self.root)
        done = subprocess.run([DEFAULTS, *arguments], capture_output=True, text=True, timeout=30, env=environment)
        if done.returncode != 0:
            raise AssertionError("defaults %s failed: %s" % (" ".join(arguments), done.stderr.strip()))
        return done.stdout

    # ---- reading the state ----
    @staticmethod
    def app(state, bundle_identifier):
        for application in state["applications"]:
            if application["bundleIdentifier"] == bundle_identifier:
                return application
        return None

    @staticmethod
    def shown_bar(state):
        for bar in state["bars"]:
            if bar["shown"]:
                return bar
        return None

    @staticmethod
    def scrubber_entries(bar):
        """(title, alpha) of every scrubber item, the title item and settings item included."""
        tree = bar["tree"]
        scrubber = next((node for node in walk(tree) if node["kind"] == "scrubber"), None)
        if scrubber is None:
            return []
        by_id = {node["id"]: node for node in walk(scrubber)}
        entries = []
        for item in scrubber["properties"]["items"]:
            view = by_id.get(item.get("view"))
            title, alpha = None, None
            if view is not None:
                alpha = view["properties"].get("alphaValue", 1.0)
                for node in walk(view):
                    properties = node["properties"]
                    title = title or properties.get("accessibilityTitle") or properties.get("stringValue") or properties.get("title")
                    alpha = min(alpha, properties.get("alphaValue", 1.0))
            entries.append((title, alpha))
        return entries

    def titles(self, state):
        bar = self.shown_bar(state)
        return [title for title, _ in self.scrubber_entries(bar)][2:] if bar else None

    def pid(self, bundle_identifier, state=None):
        application = self.app(state or self.state(), bundle_identifier)
        return application["pid"] if application else None


class EndToEnd(unittest.TestCase):
    def setUp(self):
        # Under /tmp: the socket's path must stay short.
        self.root = tempfile.mkdtemp(prefix="vantory-e2e-", dir="/tmp")
        self.desktop = Desktop(self.root)
        self.timer = threading.Timer(CASE_TIME_LIMIT, lambda: os.kill(os.getpid(), signal.SIGALRM))
        signal.signal(signal.SIGALRM, self.expired)
        self.timer.start()
        self.desktop.sim("start", "--no-display", "--power-off-time-limit", "1")
        self.daemon = self.desktop.json("status")["pid"]

    def expired(self, *_):
        raise TimeLimit("the case ran past its time limit")

    def tearDown(self):
        self.timer.cancel()
        self.desktop.sim("stop", check=False)
        try:
            os.kill(self.daemon, signal.SIGKILL)
        except ProcessLookupError:
            pass
        leftovers = self.processes_of_root()
        for pid in leftovers:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        shutil.rmtree(self.root, ignore_errors=True)
        self.assertEqual(leftovers, [], "processes of the root outlived the desktop")

    def processes_of_root(self):
        """Living processes whose command line names the root (zombies have gone already)."""
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as file:
                    command = file.read().decode(errors="replace")
                with open("/proc/%s/stat" % entry) as file:
                    status = file.read().rsplit(")", 1)[1].split()[0]
            except OSError:
                continue
            if self.root in command and status != "Z" and int(entry) != os.getpid():
                found.append(int(entry))
        return found

    # ---- helpers ----
    def launch(self, *names):
        for name in names:
            self.desktop.sim("launch", name)
        self.desktop.settle()

    def launch_vantory(self):
        self.desktop.sim("launch", VANTORY)
        return self.desktop.state()

    def set_shortcut(self):
        data = subprocess.run([SHORTCUT_DATA, str(SHORTCUT[1]), str(SHORTCUT[2])], capture_output=True, text=True, check=True).stdout.strip()
        self.desktop.defaults("write", VANTORY, "Shortcut", "-data", data)

    def quit_vantory(self):
        self.desktop.sim("quit", VANTORY)
        state = self.desktop.state()
        self.assertIsNone(self.desktop.app(state, VANTORY))
        return state

    # ---- the demo root ----
    def test_an_empty_root_becomes_the_demo_root_with_an_icon_for_every_application(self):
        applications = os.path.join(self.root, "Applications")
        bundles = sorted(name for name in os.listdir(applications) if name != "Vantory.app")
        self.assertEqual(len(bundles), 12)
        for bundle in bundles:
            with open(os.path.join(applications, bundle, "Contents/Info.plist"), "rb") as file:
                info = plistlib.load(file)
            self.assertTrue(info["CFBundleIdentifier"].startswith("com.example.demo."), bundle)
            with open(os.path.join(applications, bundle, "Contents/Resources", info["CFBundleIconFile"]), "rb") as file:
                self.assertEqual(file.read(8), b"\x89PNG\r\n\x1a\n", bundle)
        self.assertTrue(os.path.isfile(os.path.join(applications, "Vantory.app/Contents/Info.plist")))

    # ---- the switcher ----
    def test_first_launch_shows_the_running_regular_apps_in_activation_order(self):
        self.launch("Mail", "Browser", "Terminal")
        state = self.launch_vantory()
        bar = self.desktop.shown_bar(state)
        self.assertIsNotNone(bar, "no bar shown after the first launch")
        self.assertEqual(bar["pid"], self.desktop.pid(VANTORY, state))
        # Never seen activating by Vantory: in the order of their process identifiers.
        self.assertEqual(self.desktop.titles(state), ["Mail", "Browser", "Terminal"])

    def test_a_touch_switches_to_the_app(self):
        self.launch("Mail", "Browser")
        state = self.launch_vantory()
        self.assertEqual(self.desktop.titles(state), ["Mail", "Browser"])
        self.desktop.sim("touch", "2")
        state = self.desktop.state()
        self.assertEqual(state["frontmost"], self.desktop.pid("com.example.demo.mail", state))

    def test_option_touch_quits_the_app_and_its_icon_dims(self):
        self.launch("Mail", "Browser")
        self.launch_vantory()
        self.desktop.sim("touch", "3", "--modifiers", "option")
        state = self.desktop.state()
        self.assertIsNone(self.desktop.app(state, "com.example.demo.browser"))
        bar = self.desktop.shown_bar(state)
        self.assertIsNotNone(bar)
        entries = self.desktop.scrubber_entries(bar)
        self.assertEqual(entries[3][0], "Browser")
        self.assertLess(entries[3][1], 1.0)
        self.assertEqual(entries[2][1], 1.0)

    def test_the_global_shortcut_toggles_the_switcher(self):
        self.set_shortcut()
        self.launch("Mail")
        state = self.launch_vantory()
        self.assertIsNotNone(self.desktop.shown_bar(state))
        self.assertTrue(self.desktop.json("key", SHORTCUT[0])["matched"])
        self.assertIsNone(self.desktop.shown_bar(self.desktop.state()))
        self.desktop.sim("key", SHORTCUT[0])
        self.assertIsNotNone(self.desktop.shown_bar(self.desktop.state()))

    def test_the_control_strip_button_toggles_and_shift_tap_removes_it(self):
        self.launch("Mail")
        state = self.launch_vantory()
        self.assertIsNotNone(self.desktop.shown_bar(state))
        self.desktop.sim("touch", STRIP_BUTTON)
        self.assertIsNone(self.desktop.shown_bar(self.desktop.state()))
        self.desktop.sim("touch", STRIP_BUTTON)
        self.assertIsNotNone(self.desktop.shown_bar(self.desktop.state()))
        self.desktop.sim("touch", STRIP_BUTTON, "--modifiers", "shift")
        state = self.desktop.state()
        items = {item["identifier"]: item for item in state["trayItems"]}
        self.assertFalse(items.get(STRIP_BUTTON, {}).get("present", False))
        self.assertNotEqual(self.desktop.sim("touch", STRIP_BUTTON, check=False).returncode, 0)

    # ---- Lampwick and the Control Strip process ----
    def test_lampwick_runs_once_per_control_strip_process(self):
        # Without the button a quit leaves the Control Strip process running.
        self.desktop.defaults("write", VANTORY, "ControlStrip", "-bool", "false")
        state = self.launch_vantory()
        strip = state["controlStrip"]["pid"]
        self.assertEqual(state["controlStrip"]["trayIdentifiers"].count(LAMPWICK_ITEM), 1)
        self.quit_vantory()
        state = self.launch_vantory()
        self.assertEqual(state["controlStrip"]["pid"], strip)
        self.assertEqual(state["controlStrip"]["trayIdentifiers"].count(LAMPWICK_ITEM), 1)

        restarted = self.desktop.json("restart-control-strip")["pid"]
        self.assertNotEqual(restarted, strip)
        self.quit_vantory()
        state = self.launch_vantory()
        self.assertEqual(state["controlStrip"]["pid"], restarted)
        self.assertEqual(state["controlStrip"]["trayIdentifiers"].count(LAMPWICK_ITEM), 1)

    def test_quitting_vantory_ends_the_control_strip_only_when_its_button_was_added(self):
        state = self.launch_vantory()
        strip = state["controlStrip"]["pid"]
        state = self.quit_vantory()
        self.assertNotEqual(state["controlStrip"]["pid"], strip)
        self.assertIsNotNone(state["controlStrip"]["pid"])

        self.desktop.defaults("write", VANTORY, "ControlStrip", "-bool", "false")
        state = self.launch_vantory()
        strip = state["controlStrip"]["pid"]
        state = self.quit_vantory()
        self.assertEqual(state["controlStrip"]["pid"], strip)

    # ---- preferences ----
    def test_hide_pinned_written_while_running_moves_the_pinned_entries_at_the_next_opening(self):
        self.desktop.defaults("write", VANTORY, "PinnedApps", "-array", "com.example.demo.calculator")
        self.launch("Mail")
        state = self.launch_vantory()
        self.assertEqual(self.desktop.titles(state), ["Calculator", "Mail"])
        self.desktop.defaults("write", VANTORY, "HidePinned", "-bool", "true")
        self.desktop.settle()
        self.desktop.sim("touch", STRIP_BUTTON)
        self.assertIsNone(self.desktop.shown_bar(self.desktop.state()))
        self.desktop.sim("touch", STRIP_BUTTON)
        self.assertEqual(self.desktop.titles(self.desktop.state()), ["Mail", "Calculator"])

    def test_a_preference_written_from_outside_reaches_the_binding_at_once(self):
        state = self.launch_vantory()
        self.assertIn(STRIP_BUTTON, [item["identifier"] for item in state["trayItems"]])
        # No read of Vantory's asks for it: the change arrives as the system's event.
        self.desktop.defaults("write", VANTORY, "ControlStrip", "-bool", "false")
        state = self.desktop.state()
        self.assertNotIn(STRIP_BUTTON, [item["identifier"] for item in state["trayItems"]])
        self.desktop.defaults("delete", VANTORY, "ControlStrip")
        state = self.desktop.state()
        self.assertIn(STRIP_BUTTON, [item["identifier"] for item in state["trayItems"]])

    def test_two_writers_of_one_domain_lose_nothing(self):
        domain = "com.example.shared"
        def writer(prefix):
            for index in range(40):
                self.desktop.defaults("write", domain, "%s%d" % (prefix, index), "-int", str(index))
        threads = [threading.Thread(target=writer, args=(prefix,)) for prefix in ("a", "b")]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        for prefix in ("a", "b"):
            for index in range(40):
                self.assertEqual(self.desktop.defaults("read", domain, "%s%d" % (prefix, index)).strip(), str(index))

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

    def test_a_broken_lampwick_leaves_vantory_usable(self):
        lampwick = os.path.join(self.root, "Applications/Vantory.app/Contents/MacOS/Lampwick")
        cases = {
            "missing": None,
            "not executable": ("#!/bin/sh\nexit 0\n", 0o644),
            "crashes": ("#!/bin/sh\nkill -SEGV $$\n", 0o755),
            "never exits": ("#!/bin/sh\nexec sleep 1000\n", 0o755),
        }
        for name, replacement in cases.items():
            with self.subTest(lampwick=name):
                if os.path.exists(lampwick):
                    os.remove(lampwick)
                if replacement:
                    with open(lampwick, "w") as file:
                        file.write(replacement[0])
                    os.chmod(lampwick, replacement[1])
                # A new Control Strip process, so that the warm-up runs Lampwick again.
                self.desktop.sim("restart-control-strip")
                state = self.launch_vantory()
                self.assertIsNotNone(self.desktop.shown_bar(state))
                self.desktop.sim("touch", STRIP_BUTTON)
                self.assertIsNone(self.desktop.shown_bar(self.desktop.state()))
                self.quit_vantory()

    # ---- requests that wait for a person ----
    def test_an_alert_waits_for_its_answer_while_the_system_goes_on(self):
        # Outside the Applications folder Vantory asks whether to move itself there.
        elsewhere = os.path.join(self.root, "Users/user/Downloads/Vantory.app")
        shutil.copytree(os.path.join(self.root, "Applications/Vantory.app"), elsewhere, symlinks=True)
        self.desktop.sim("launch", "/Users/user/Downloads/Vantory.app")
        state = self.desktop.state()
        self.assertEqual(len(state["alerts"]), 1)
        self.assertIn("Applications", state["alerts"][0]["messageText"])
        self.assertIsNone(self.desktop.shown_bar(state))
        # Nothing else waits meanwhile.
        self.launch("Mail")
        self.assertIsNotNone(self.desktop.app(self.desktop.state(), "com.example.demo.mail"))
        self.desktop.sim("answer", "Do Not Move")
        state = self.desktop.state()
        self.assertEqual(state["alerts"], [])
        # The launch went on past the alert: the button is in the Control Strip.
        self.assertIn(STRIP_BUTTON, [item["identifier"] for item in state["trayItems"]], json.dumps(state)[:3000])
        self.assertNotEqual(self.desktop.sim("answer", "0", check=False).returncode, 0)

    def test_login_quits_the_applications_and_launches_the_login_items_as_at_login(self):
        self.desktop.sim("stop")
        store = os.path.join(self.root, "Users/user/Library/Application Support/LoginItems.json")
        os.makedirs(os.path.dirname(store), exist_ok=True)
        with open(store, "w") as file:
            json.dump([os.path.join(self.root, "Applications/Mail.app")], file)
        self.desktop.sim("start", "--no-display", "--power-off-time-limit", "1")
        self.daemon = self.desktop.json("status")["pid"]
        self.launch("Browser")
        launched = self.desktop.json("login")["launched"]
        state = self.desktop.state()
        self.assertIsNone(self.desktop.app(state, "com.example.demo.browser"))
        mail = self.desktop.app(state, "com.example.demo.mail")
        self.assertIsNotNone(mail)
        self.assertEqual(launched, [mail["pid"]])
        self.assertEqual(mail["launchEvent"], {"eventClass": "aevt", "eventID": "oapp", "parameters": {"prdt": "lgit"}})

    # ---- power-off and the command line ----
    def test_power_off_ends_an_app_that_refuses_to_quit(self):
        bundle = os.path.join(self.root, "Applications/Stubborn.app/Contents")
        os.makedirs(os.path.join(bundle, "MacOS"))
        with open(os.path.join(bundle, "Info.plist"), "w") as file:
            file.write('<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>'
                       '<key>CFBundleIdentifier</key><string>com.example.stubborn</string>'
                       '<key>CFBundleExecutable</key><string>Stubborn</string>'
                       '<key>SimulatedRefusesTerminate</key><true/></dict></plist>\n')
        with open(os.path.join(bundle, "MacOS/Stubborn"), "w") as file:
            file.write("simulated\n")
        self.launch("Stubborn", "Mail")
        self.desktop.sim("quit", "com.example.stubborn")
        self.assertIsNotNone(self.desktop.app(self.desktop.state(), "com.example.stubborn"))
        self.desktop.sim("power-off")
        self.assertEqual(self.desktop.state()["applications"], [])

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


if __name__ == "__main__":
    unittest.main(verbosity=2)
