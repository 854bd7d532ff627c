"""Load: a thousand applications come and go while the switcher is opened and closed ten thousand
times. Afterwards the system and Vantory agree on what runs, and no process has grown."""

import json
import os
import plistlib
import socket
import threading
import unittest

from harness import EndToEnd, SHORTCUT, VANTORY

# A build under the sanitizers runs a tenth of the load and does not weigh memory.
SANITIZED = os.environ.get("VANTORY_LOAD_SANITIZED") == "1"
APPLICATIONS = 100 if SANITIZED else 1000
TOGGLES = 1000 if SANITIZED else 10000
# Launched at once before they are quit again, so the switcher always has some to show.
BATCH = 50


def resident_kib(pid):
    with open("/proc/%d/status" % pid) as file:
        for line in file:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no resident size for %d" % pid)


class ControlClient:
    """One connection to the daemon's control surface, as desktop-sim speaks it, without a new
    process per command."""

    def __init__(self, root):
        self.socket = socket.socket(socket.AF_UNIX)
        self.socket.settimeout(60)
        self.socket.connect(os.path.join(root, "var/run/desktop/desktop.sock"))
        self.reader = self.socket.makefile("rb")
        self.next_id = 1
        self.request("connection.hello", {"role": "control"})

    def request(self, name, body):
        identifier = self.next_id
        self.next_id += 1
        envelope = {"type": "request", "name": name, "id": identifier, "body": body}
        self.socket.sendall(json.dumps(envelope).encode() + b"\n")
        answer = json.loads(self.reader.readline())
        if answer.get("type") != "reply":
            raise AssertionError("%s %s: %s" % (name, json.dumps(body), json.dumps(answer)))
        return answer.get("body")

    def command(self, verb, **fields):
        return self.request("control.command", dict(fields, verb=verb))

    def close(self):
        self.reader.close()
        self.socket.close()


class Load(EndToEnd):
    time_limit = 280

    def make_bundles(self):
        folder = os.path.join(self.root, "Applications")
        paths = []
        for number in range(APPLICATIONS):
            bundle = os.path.join(folder, "Load%04d.app" % number)
            os.makedirs(os.path.join(bundle, "Contents/MacOS"))
            with open(os.path.join(bundle, "Contents/Info.plist"), "wb") as file:
                plistlib.dump({"CFBundleIdentifier": "com.example.load.app%04d" % number, "CFBundleName": "Load %04d" % number,
                               "CFBundleExecutable": "Load", "CFBundlePackageType": "APPL"}, file)
            with open(os.path.join(bundle, "Contents/MacOS/Load"), "w") as file:
                file.write("not a program\n")
            paths.append(bundle)
        return paths

    def round(self, client, paths, toggles):
        """Every application launched and quit, in batches, while another connection toggles the
        switcher `toggles` times."""
        failures = []

        def toggle():
            toggler = ControlClient(self.root)
            try:
                for number in range(toggles):
                    toggler.command("key", combo=SHORTCUT[0])
                    # Now and then the toggles wait for Vantory, so they never pile up unread.
                    if number % 100 == 99:
                        toggler.command("wait-settled")
            except Exception as error:  # reported by the case, from its own thread
                failures.append("toggling: %r" % error)
            finally:
                toggler.close()

        thread = threading.Thread(target=toggle)
        thread.start()
        for start in range(0, len(paths), BATCH):
            batch = paths[start:start + BATCH]
            for path in batch:
                client.command("launch", app=path)
            for path in batch:
                client.command("quit", app=path)
        thread.join(self.time_limit)
        self.assertFalse(thread.is_alive(), "the toggles did not finish")
        self.assertEqual(failures, [])
        client.command("wait-settled")

    def test_a_thousand_apps_come_and_go_while_the_switcher_toggles_ten_thousand_times(self):
        paths = self.make_bundles()
        self.set_shortcut()
        self.launch("Mail", "Browser")
        state = self.launch_vantory()
        processes = {"Vantory": self.desktop.pid(VANTORY, state), "daemon": self.daemon}
        client = ControlClient(self.root)

        # The first round fills what is kept for good (the catalogue, caches, the log's
        # buffer); the second, the same again, must leave every process where it was.
        self.round(client, paths, TOGGLES // 2)
        after_first = {name: resident_kib(pid) for name, pid in processes.items()}
        self.round(client, paths, TOGGLES // 2)
        after_second = {name: resident_kib(pid) for name, pid in processes.items()}

        # What runs: the system's list, and the entries Vantory shows for it.
        state = self.desktop.state()
        running = [application["bundleIdentifier"] for application in state["applications"]]
        self.assertEqual([identifier for identifier in running if identifier.startswith("com.example.load.")], [])
        if self.desktop.shown_bar(state) is None:
            client.command("key", combo=SHORTCUT[0])
            state = self.desktop.state()
        self.assertEqual(sorted(self.desktop.titles(state)), ["Browser", "Mail"])
        client.close()

        # Flat: the allocator keeps some pages and grows its own records a little from round to
        # round (under a megabyte here); what the processes hold for the load must not grow.
        for name in processes:
            if SANITIZED:
                break
            self.assertLess(after_second[name] - after_first[name], 3 * 1024,
                            "%s grew from %d KiB to %d KiB in the second round" % (name, after_first[name], after_second[name]))


if __name__ == "__main__":
    unittest.main(verbosity=2)
