"""The session as the system runs it: launching, activating, logging out, the system's version,
processes that do not answer, and the desktop's log."""

import os
import plistlib
import re
import socket
import subprocess
import threading

from harness import EndToEnd, SIM, VANTORY, STRIP_BUTTON

# One line of the log: a time in UTC with milliseconds, the process's name and its pid.
LOG_LINE = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (\S+)\[(\d+)\]: (.*)$")


class Session(EndToEnd):
    def add_bundle(self, name, identifier, script=None, extra=None):
        """An application of the root: a simulated one, or one whose program is `script`."""
        contents = os.path.join(self.root, "Applications/%s.app/Contents" % name)
        os.makedirs(os.path.join(contents, "MacOS"))
        info = {"CFBundleIdentifier": identifier, "CFBundleExecutable": name, "CFBundleName": name}
        info.update(extra or {})
        with open(os.path.join(contents, "Info.plist"), "wb") as file:
            plistlib.dump(info, file)
        program = os.path.join(contents, "MacOS", name)
        with open(program, "w") as file:
            file.write(script if script else "simulated\n")
        if script:
            os.chmod(program, 0o755)

    def log_lines(self):
        return self.desktop.sim("log").stdout.splitlines()

    def restart(self, *options):
        self.desktop.sim("stop")
        self.desktop.sim("start", "--no-display", "--power-off-time-limit", "1", *options)
        self.daemon = self.desktop.json("status")["pid"]

    # ---- launch ----
    def test_launch_answers_once_the_launch_sequence_has_run(self):
        # Option held at launch opens the settings window (the launch sequence reads the
        # modifiers); the switcher is shown too. Both are there when launch answers, with no
        # wait in between.
        self.launch("Mail")
        self.desktop.sim("hold", "option")
        pid = self.desktop.json("launch", VANTORY)["pid"]
        self.desktop.sim("release")
        state = self.desktop.json("state")
        self.assertEqual(self.desktop.app(state, VANTORY)["pid"], pid)
        self.assertTrue(self.desktop.app(state, VANTORY)["connected"])
        self.assertIn(pid, [window["pid"] for window in state["windows"]], "no settings window: Option was not held for the launch")
        bar = self.desktop.shown_bar(state)
        self.assertIsNotNone(bar)
        self.assertEqual(bar["pid"], pid)
        self.assertIn(STRIP_BUTTON, [item["identifier"] for item in state["trayItems"]])

    def test_launch_of_a_program_that_ends_at_once_answers_when_it_has_ended(self):
        self.add_bundle("Brief", "com.example.brief", "#!/bin/sh\nexit 3\n")
        pid = self.desktop.json("launch", "com.example.brief")["pid"]
        state = self.desktop.json("state")
        self.assertNotIn(pid, [application["pid"] for application in state["applications"]])

    # ---- activate ----
    def test_activate_says_whether_anything_changed(self):
        self.launch("Mail", "Notes")
        cases = [
            ("Notes", False),  # the frontmost already
            ("Mail", True),
            ("Mail", False),
        ]
        for name, changed in cases:
            with self.subTest(name=name, changed=changed):
                self.assertEqual(self.desktop.json("activate", name)["changed"], changed)
        self.desktop.sim("hide", "Mail")
        self.assertTrue(self.desktop.json("activate", "Mail")["changed"], "a hidden application shown again changed")

    # ---- logging out ----
    def test_log_out_announces_power_off_so_vantory_keeps_the_control_strip(self):
        self.launch_vantory()
        strip = self.desktop.state()["controlStrip"]["pid"]
        self.assertIsNotNone(strip)
        self.desktop.json("login")
        state = self.desktop.state()
        self.assertIsNone(self.desktop.app(state, VANTORY))
        self.assertEqual(state["controlStrip"]["pid"], strip, "Vantory ended the Control Strip as if it were quit by hand")

    def test_quitting_vantory_by_hand_still_ends_the_control_strip(self):
        self.launch_vantory()
        strip = self.desktop.state()["controlStrip"]["pid"]
        state = self.quit_vantory()
        self.assertNotEqual(state["controlStrip"]["pid"], strip)

    # ---- the system's version ----
    def test_the_system_version_is_chosen_at_start(self):
        # An outdated build reminds of an update from 10.15 on, never before.
        info_path = os.path.join(self.root, "Applications/Vantory.app/Contents/Info.plist")
        with open(info_path, "rb") as file:
            info = plistlib.load(file)
        info["BuildTimestamp"] = "1000000000"
        with open(info_path, "wb") as file:
            plistlib.dump(info, file)
        cases = [("10.14", 0), ("10.15", 1), ("12.6", 1)]
        for version, reminders in cases:
            with self.subTest(version=version):
                self.restart("--system-version", version)
                self.desktop.sim("launch", VANTORY)
                alerts = [alert for alert in self.desktop.state()["alerts"] if alert["messageText"].startswith("An update might be available")]
                self.assertEqual(len(alerts), reminders)
                self.assertIn("(system %s" % version, "\n".join(self.log_lines()))

    # ---- a process that does not answer ----
    def test_a_silent_client_is_named_and_stalls_no_later_wait(self):
        silent = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        silent.connect(os.path.join(self.root, "var/run/desktop/desktop.sock"))
        silent.sendall(b'{"body":{"role":"process"},"id":1,"name":"connection.hello","type":"request"}\n')
        reply = silent.makefile().readline()
        self.assertIn("reply", reply)
        try:
            pid = os.getpid()
            # A bound keeps a daemon that waits for it for good from holding the case.
            for _ in range(2):
                answer = self.desktop.json("--timeout", "30", "wait-settled")
                self.assertIn(pid, [entry["pid"] for entry in answer.get("unanswered", [])], answer)
            # The others are still waited for: what a launch sets off is there afterwards.
            self.desktop.sim("launch", "Mail")
            answer = self.desktop.json("--timeout", "30", "wait-settled")
            self.assertIsNotNone(self.desktop.app(self.desktop.json("state"), "com.example.demo.mail"))
        finally:
            silent.close()
        self.assertNotIn(pid, [entry["pid"] for entry in self.desktop.json("wait-settled").get("unanswered", [])])

    # ---- the log ----
    def test_the_log_has_a_line_per_event_with_time_name_and_pid(self):
        self.add_bundle("Crasher", "com.example.crasher", "#!/bin/sh\necho about to go >&2\nkill -ABRT $$\n")
        mail = self.desktop.json("launch", "Mail")["pid"]
        self.desktop.sim("quit", "Mail")
        crasher = self.desktop.json("launch", "com.example.crasher")["pid"]
        self.expect_crash(crasher)
        self.desktop.settle()
        lines = self.log_lines()
        self.assertTrue(lines)
        for line in lines:
            self.assertRegex(line, LOG_LINE)
        events = [LOG_LINE.match(line).groups() for line in lines]
        self.assertIn(("Mail", str(mail), "connected"), events)
        self.assertIn(("Mail", str(mail), "ended with status 0"), events)
        self.assertIn(("Crasher", str(crasher), "about to go"), events)
        self.assertIn(("Crasher", str(crasher), "ended by signal 6 (Aborted), not sent by the desktop"), events)
        self.assertEqual([event[1] for event in events if event[0] == "desktop-daemon"][:1], [str(self.daemon)])

    def test_the_log_is_rotated_and_stays_bounded(self):
        # About 4 MB of output, in lines of 100 characters.
        self.add_bundle("Chatty", "com.example.chatty", "#!/bin/sh\nyes %s | head -n 40000\necho last line\n" % ("x" * 100))
        self.desktop.sim("launch", "com.example.chatty")
        self.desktop.settle()
        log = os.path.join(self.root, "var/log/desktop.log")
        sizes = [os.path.getsize(path) for path in (log, log + ".1") if os.path.exists(path)]
        self.assertEqual(len(sizes), 2, "the log was never rotated")
        self.assertFalse(os.path.exists(log + ".2"))
        self.assertLessEqual(sum(sizes), 2 * 1024 * 1024 + 8192)
        lines = self.log_lines()
        chatty = [line for line in lines if "Chatty[" in line]
        self.assertTrue(any(line.endswith("]: last line") for line in chatty), chatty[-3:])
        self.assertTrue(any("ended with status 0" in line for line in chatty))

    def test_log_follow_prints_what_is_added(self):
        follower = subprocess.Popen([SIM, "--root", self.root, "log", "--follow"], stdout=subprocess.PIPE, text=True)
        try:
            pid = self.desktop.json("launch", "Mail")["pid"]
            wanted = "Mail[%d]: connected" % pid
            seen = []
            found = threading.Event()

            def read():
                for line in follower.stdout:
                    seen.append(line)
                    if wanted in line:
                        found.set()
                        return
            reader = threading.Thread(target=read, daemon=True)
            reader.start()
            reader.join(60)
            self.assertTrue(found.is_set(), seen[-3:])
        finally:
            follower.terminate()
            follower.wait(10)
        self.assertEqual(follower.returncode, 0)
