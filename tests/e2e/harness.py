#!/usr/bin/env python3
"""The end-to-end harness: the desktop daemon with the real Vantory, Lampwick and simulated
applications, driven through desktop-sim. Each case starts a desktop on a fresh demo root and
stops it again; waits are wait-settled (or answers that come when their work is done), never
sleeps, and every case has a time limit."""

import json
import os
import plistlib
import re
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


VIEW_SCHEMA = os.environ.get("VIEW_SCHEMA", os.path.join(BINARY, "protocol", "view-schema.json"))


class Schema:
    """The view-tree declaration the build writes (kinds, property and field names, raw values).
    Cases look names up through it, so a name the system no longer declares fails the case."""

    _declaration = None

    @classmethod
    def declaration(cls):
        if cls._declaration is None:
            with open(VIEW_SCHEMA, encoding="utf-8") as file:
                cls._declaration = json.load(file)
        return cls._declaration

    @classmethod
    def kind(cls, name):
        if name not in cls.declaration()["kinds"]:
            raise KeyError("undeclared view kind: %s" % name)
        return name

    @classmethod
    def name(cls, name):
        if name not in cls.declaration()["properties"]:
            raise KeyError("undeclared view property: %s" % name)
        return name

    @classmethod
    def value(cls, enumeration, name):
        values = cls.declaration()["enums"].get(enumeration)
        if values is None or name not in values:
            raise KeyError("undeclared value: %s.%s" % (enumeration, name))
        return values[name]


def prop(mapping, name, default=None):
    """A declared property (or field) of a node's properties, or `default` when it is absent."""
    return mapping.get(Schema.name(name), default)


class TimeLimit(Exception):
    pass


# What a process that crashed leaves in the desktop's log (its output and the desktop's note of
# its end go there): an abort of the C++ runtime, an uncaught exception, a sanitizer's report.
CRASH_MARKS = ("pure virtual method called", "terminate called", "AddressSanitizer", "LeakSanitizer",
               "UndefinedBehaviorSanitizer", "ThreadSanitizer", "runtime error:")
# Signals nobody sends to end a process on purpose: they are its own faults (abort included).
CRASH_SIGNALS = {signal.SIGABRT, signal.SIGSEGV, signal.SIGBUS, signal.SIGILL, signal.SIGFPE, signal.SIGTRAP, signal.SIGSYS}


def crashes_in_log(root, expected=()):
    """The lines of the desktop's log, rotated parts included, that tell of a crash of any
    process: a crash mark, or a process ended by a signal of its own fault. Lines of the
    processes in `expected` (pids a case makes crash on purpose) are left out."""
    folder = os.path.join(root, "var/log")
    found = []
    try:
        names = sorted(name for name in os.listdir(folder) if name.startswith("desktop.log"))
    except OSError:
        return found
    for name in names:
        with open(os.path.join(folder, name), errors="replace") as file:
            for line in file:
                ended = re.search(r"ended by signal (\d+)", line)
                named = re.search(r"\[(\d+)\]: ", line)
                if named and int(named.group(1)) in expected:
                    continue
                if any(mark in line for mark in CRASH_MARKS) or (ended and int(ended.group(1)) in CRASH_SIGNALS):
                    found.append(line.rstrip("\n"))
    return found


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
        scrubber = next((node for node in walk(tree) if node["kind"] == Schema.kind("scrubber")), None)
        if scrubber is None:
            return []
        by_id = {node["id"]: node for node in walk(scrubber)}
        entries = []
        for item in prop(scrubber["properties"], "items"):
            view = by_id.get(prop(item, "view"))
            title, alpha = None, None
            if view is not None:
                alpha = prop(view["properties"], "alphaValue", 1.0)
                for node in walk(view):
                    properties = node["properties"]
                    title = title or prop(properties, "accessibilityTitle") or prop(properties, "stringValue") or prop(properties, "title")
                    alpha = min(alpha, prop(properties, "alphaValue", 1.0))
            entries.append((title, alpha))
        return entries

    def titles(self, state):
        bar = self.shown_bar(state)
        return [title for title, _ in self.scrubber_entries(bar)][2:] if bar else None

    def pid(self, bundle_identifier, state=None):
        application = self.app(state or self.state(), bundle_identifier)
        return application["pid"] if application else None


class EndToEnd(unittest.TestCase):
    """A case on a fresh demo root with a desktop of its own, stopped again at its end."""
    time_limit = CASE_TIME_LIMIT

    def setUp(self):
        # Under /tmp: the socket's path must stay short.
        self.root = tempfile.mkdtemp(prefix="vantory-e2e-", dir="/tmp")
        self.desktop = Desktop(self.root)
        self.timer = threading.Timer(self.time_limit, lambda: os.kill(os.getpid(), signal.SIGALRM))
        signal.signal(signal.SIGALRM, self.expired)
        self.timer.start()
        self.desktop.sim("start", "--no-display", "--power-off-time-limit", "1")
        self.daemon = self.desktop.json("status")["pid"]
        self.crashes_expected = set()

    def expect_crash(self, pid):
        """The process `pid` crashes on purpose: its crash in the log does not fail the case."""
        self.crashes_expected.add(pid)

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
        crashes = crashes_in_log(self.root, getattr(self, "crashes_expected", set()))
        shutil.rmtree(self.root, ignore_errors=True)
        self.assertEqual(crashes, [], "a process crashed (the desktop's log)")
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
