"""Preferences when saving is hard: another process holding a domain's lock, a read-only
Preferences folder, a full disk, and the global domain. Nothing that Vantory or `defaults`
wrote is lost, and Vantory goes on reacting while it cannot save."""

import fcntl
import os
import plistlib
import select
import subprocess
import unittest

from harness import DEFAULTS, EndToEnd, STRIP_BUTTON, VANTORY

# A process of the desktop that hears the system's events and writes down, one a line, every
# preferences domain it is told has changed. It answers settle rounds, so a wait-settled after a
# write returns once it has heard of it.
LISTENER = r'''#!/usr/bin/env python3
import json, os, socket
client = socket.socket(socket.AF_UNIX)
client.connect(os.environ["VANTORY_SOCKET"])
hello = {"type": "request", "name": "connection.hello", "id": 0,
         "body": {"launchToken": os.environ["VANTORY_LAUNCH_TOKEN"], "role": "process"}}
client.sendall(json.dumps(hello).encode() + b"\n")
heard = open(os.path.join(os.environ["VANTORY_ROOT"], "heard"), "a", buffering=1)
for line in client.makefile("rb"):
    message = json.loads(line)
    if message.get("type") != "event":
        continue
    if message["name"] == "preferences.changed":
        heard.write(message["body"]["domain"] + "\n")
    elif message["name"] == "connection.settle":
        settled = {"type": "event", "name": "connection.settled", "body": {"round": message["body"]["round"]}}
        client.sendall(json.dumps(settled).encode() + b"\n")
    elif message["name"] == "process.terminateRequested":
        break
'''


class Preferences(EndToEnd):
    def folder(self):
        return os.path.join(self.root, "Users/user/Library/Preferences")

    def domain_file(self):
        return os.path.join(self.folder(), VANTORY + ".plist")

    def on_disk(self):
        with open(self.domain_file(), "rb") as file:
            return plistlib.load(file)

    def pending_files(self):
        return [name for name in os.listdir(self.folder()) if ".pending-" in name]

    def read(self, key):
        environment = dict(os.environ, VANTORY_ROOT=self.root)
        done = subprocess.run([DEFAULTS, "read", VANTORY, key], capture_output=True, text=True, timeout=30, env=environment)
        return done.stdout.strip() if done.returncode == 0 else None

    def hold_lock(self):
        """Takes Vantory's domain lock the way another writer does; returns its descriptor."""
        descriptor = os.open(self.domain_file() + ".lock", os.O_RDWR | os.O_CREAT, 0o600)
        fcntl.flock(descriptor, fcntl.LOCK_EX)
        return descriptor

    def write_as_another_writer(self, **values):
        """What a writer holding the lock does: the file as it is, its own keys added, renamed
        into place."""
        current = self.on_disk()
        current.update(values)
        temporary = self.domain_file() + ".tmp-othera"
        with open(temporary, "wb") as file:
            plistlib.dump(current, file, fmt=plistlib.FMT_BINARY)
        os.rename(temporary, self.domain_file())

    def switch_to_mail(self):
        """A touch on Mail's icon: Mail comes forward, the bar goes, and the switch count grows
        (a preference write)."""
        self.desktop.sim("touch", "2")
        state = self.desktop.state()
        self.assertEqual(state["frontmost"], self.desktop.pid("com.example.demo.mail", state))
        self.assertIsNone(self.desktop.shown_bar(state), "the bar did not go: Vantory is stuck")

    def quit_vantory_and_wait(self):
        """Quits Vantory and waits for its process to be gone: the system forgets an application
        as it says it exits, before the process has finished its last save."""
        process = os.pidfd_open(self.desktop.pid(VANTORY))
        try:
            self.quit_vantory()
            ready, _, _ = select.select([process], [], [], 60)
            self.assertEqual(ready, [process], "Vantory did not end")
        finally:
            os.close(process)

    def mount(self, *arguments):
        done = subprocess.run(["mount", *arguments], capture_output=True, text=True)
        if done.returncode != 0:
            self.skipTest("cannot mount here: " + done.stderr.strip())

    def test_the_bar_reacts_and_nothing_is_lost_while_another_process_holds_the_lock(self):
        self.launch("Mail", "Browser")
        self.launch_vantory()
        lock = self.hold_lock()
        try:
            self.switch_to_mail()
            self.desktop.sim("touch", STRIP_BUTTON)
            self.assertIsNotNone(self.desktop.shown_bar(self.desktop.state()), "the button did not open the bar")
            # Waiting for the lock, and seen by every reader all the same.
            self.assertNotIn("AppSwitchCount", self.on_disk())
            self.assertEqual(self.read("AppSwitchCount"), "1")
            self.write_as_another_writer(ItemHold=0.5, HidePinned=True)
        finally:
            os.close(lock)
        self.quit_vantory_and_wait()
        values = self.on_disk()
        self.assertEqual((values.get("AppSwitchCount"), values.get("ItemHold"), values.get("HidePinned")), (1, 0.5, True))
        self.assertEqual(self.pending_files(), [])

    def test_the_last_change_outlives_a_quit_while_another_process_holds_the_lock(self):
        self.launch("Mail", "Browser")
        self.launch_vantory()
        lock = self.hold_lock()
        try:
            self.switch_to_mail()
            self.quit_vantory_and_wait()
            self.assertEqual(self.read("AppSwitchCount"), "1")
        finally:
            os.close(lock)
        self.desktop.defaults("write", VANTORY, "ItemHold", "-float", "0.5")
        values = self.on_disk()
        self.assertEqual((values.get("AppSwitchCount"), values.get("ItemHold")), (1, 0.5))
        self.assertEqual(self.pending_files(), [])
        # And the next launch starts from it.
        self.launch_vantory()
        self.switch_to_mail()
        self.quit_vantory_and_wait()
        self.assertEqual(self.on_disk().get("AppSwitchCount"), 2)

    def make_folder_read_only(self):
        folder = self.folder()
        self.mount("--bind", folder, folder)
        self.mount("-o", "remount,bind,ro", folder)
        return lambda: subprocess.run(["umount", folder], check=True)

    def fill_the_disk(self):
        """A small file system of its own over the folder, holding what the folder held, and
        full."""
        folder = self.folder()
        files = {}
        for name in os.listdir(folder):
            path = os.path.join(folder, name)
            if os.path.isfile(path):
                with open(path, "rb") as file:
                    files[name] = file.read()
        self.mount("-t", "tmpfs", "-o", "size=256k", "tmpfs", folder)
        for name, data in files.items():
            with open(os.path.join(folder, name), "wb") as file:
                file.write(data)
        filler = os.path.join(folder, "filler")
        descriptor = os.open(filler, os.O_WRONLY | os.O_CREAT, 0o600)
        try:
            while os.write(descriptor, b"x" * 4096) > 0:
                pass
        except OSError:
            pass
        os.close(descriptor)
        return lambda: os.remove(filler)

    def assert_a_refused_save_loses_nothing(self, make_fault):
        self.launch("Mail", "Browser")
        self.launch_vantory()
        try:
            lift = make_fault()
            self.switch_to_mail()
            # defaults cannot write either, and says so.
            refused = subprocess.run([DEFAULTS, "write", VANTORY, "ItemHold", "-float", "0.5"],
                                     capture_output=True, env=dict(os.environ, VANTORY_ROOT=self.root))
            self.assertNotEqual(refused.returncode, 0)
            lift()
            self.desktop.defaults("write", VANTORY, "ItemHold", "-float", "0.5")
            self.quit_vantory_and_wait()
            values = self.on_disk()
        finally:
            subprocess.run(["umount", self.folder()], capture_output=True)
        self.assertEqual((values.get("AppSwitchCount"), values.get("ItemHold")), (1, 0.5))

    def test_a_save_refused_by_a_read_only_folder_is_merged_later_and_loses_nothing(self):
        self.assert_a_refused_save_loses_nothing(self.make_folder_read_only)

    def test_a_save_refused_by_a_full_disk_is_merged_later_and_loses_nothing(self):
        self.assert_a_refused_save_loses_nothing(self.fill_the_disk)

    def test_a_write_to_the_global_domain_is_announced_to_the_processes(self):
        bundle = os.path.join(self.root, "Applications/Listener.app/Contents")
        os.makedirs(os.path.join(bundle, "MacOS"))
        with open(os.path.join(bundle, "Info.plist"), "w") as file:
            file.write('<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>'
                       '<key>CFBundleIdentifier</key><string>com.example.listener</string>'
                       '<key>CFBundleExecutable</key><string>Listener</string></dict></plist>\n')
        executable = os.path.join(bundle, "MacOS/Listener")
        with open(executable, "w") as file:
            file.write(LISTENER)
        os.chmod(executable, 0o755)
        self.launch("Listener")
        self.desktop.defaults("write", "com.example.other", "Key", "-int", "1")
        self.desktop.defaults("write", "-g", "AppleLocale", "-string", "en_GB")
        self.desktop.settle()
        with open(os.path.join(self.root, "heard")) as file:
            heard = file.read().split()
        self.assertIn("com.example.other", heard)
        self.assertIn(".GlobalPreferences", heard)


if __name__ == "__main__":
    unittest.main(verbosity=2)
