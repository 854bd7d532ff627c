"""desktop-sim as a person types it: values checked where they are read, usage errors, help,
the shape of every answer, and views named by label or index."""

import json
import subprocess

from harness import EndToEnd, SIM, VANTORY, walk

USAGE = 2

# Every option desktop-sim takes, as --help must name it.
OPTIONS = [
    "--root", "--socket", "--timeout", "--port", "--no-display", "--power-off-time-limit", "--system-version",
    "--vantory", "--pretty", "--follow", "--modifiers", "--phase", "--x", "--y", "--segment", "--seconds",
    "--suppressed", "--pid", "--row", "--on", "--perform", "--panel",
]
VERBS = [
    "start", "demo-root", "stop", "status", "log", "launch", "activate", "hide", "quit", "login",
    "restart-control-strip", "power-off", "key", "hold", "release", "touch", "press-and-hold", "answer",
    "click", "window-key", "drag", "choose", "cancel-panel", "state", "wait-settled", "help",
]


class CommandLine(EndToEnd):
    def bare(self, *arguments):
        """desktop-sim with exactly these arguments (no --root added)."""
        return subprocess.run([SIM, *arguments], capture_output=True, text=True, timeout=90)

    def test_values_and_usage_errors_exit_2_with_one_line_naming_the_problem(self):
        cases = [
            (("start", "--port", "abc"), "--port"),
            (("start", "--port", "99999"), "--port"),
            (("start", "--port", "-1"), "--port"),
            (("start", "--power-off-time-limit", "soon"), "--power-off-time-limit"),
            (("start", "--system-version", "12"), "--system-version"),
            (("start", "--system-version", "12.x"), "--system-version"),
            (("--timeout", "abc", "state"), "--timeout"),
            (("--timeout", "nan", "state"), "--timeout"),
            (("--timeout", "-5", "state"), "--timeout"),
            (("press-and-hold", "Mail", "--seconds", "9.3e9"), "--seconds"),
            (("press-and-hold", "Mail", "--seconds", "1e999"), "--seconds"),
            (("touch", "Mail", "--x", "left"), "--x"),
            (("touch", "Mail", "--segment", "-1"), "--segment"),
            (("touch", "Mail", "--phase", "sideways"), "--phase"),
            (("touch", "Mail", "--modifiers", "hyper"), "hyper"),
            (("click", "12", "--pid", "abc"), "--pid"),
            (("click", "Help", "--pid", "99999999999999999999"), "--pid"),
            (("click", "Help", "--pid", "12"), "id"),
            (("drag", "Table", "/x", "--row", "1.5"), "--row"),
            (("choose", "/x", "--panel", "first"), "--panel"),
            (("status", "--x", "3"), "--x"),
            (("state", "--bogus"), "--bogus"),
            (("state", "--pretty", "--pretty"), "--pretty"),
            (("key", "a", "b"), "one key combination"),
            (("key", "cmd+cmd+a"), "twice"),
            (("key", "cmd+shift+nokey"), "nokey"),
            (("hold", "shift+shift"), "twice"),
            (("launch",), "APP"),
            (("launch", "Mail", "Notes"), "APP"),
            (("status", "extra"), "no arguments"),
            (("frobnicate",), "frobnicate"),
            ((), "verb"),
            (("--timeout",), "--timeout"),
        ]
        daemon = self.desktop.json("status")["pid"]
        for arguments, named in cases:
            with self.subTest(arguments=arguments):
                done = self.desktop.sim(*arguments, check=False)
                self.assertEqual(done.returncode, USAGE, done.stderr)
                self.assertEqual(done.stdout, "")
                lines = done.stderr.strip().splitlines()
                self.assertEqual(len(lines), 1, done.stderr)
                self.assertTrue(lines[0].startswith("desktop-sim: "), lines[0])
                self.assertIn(named, lines[0])
                for leak in ("stod", "stoi", "stoul", "std::", "what()", "filesystem error"):
                    self.assertNotIn(leak, lines[0])
        self.assertEqual(self.desktop.json("status")["pid"], daemon, "a bad command line reached the desktop")
        # An empty root or socket is refused where it is read.
        for arguments in (("--root", "", "state"), ("--socket", "", "state")):
            with self.subTest(arguments=arguments):
                done = self.bare(*arguments)
                self.assertEqual(done.returncode, USAGE)
                self.assertIn(arguments[0], done.stderr)
                self.assertEqual(len(done.stderr.strip().splitlines()), 1)

    def test_the_daemon_refuses_unreadable_values_with_one_line(self):
        # What desktop-sim checks, the daemon checks again for whoever starts it directly.
        daemon = SIM.replace("desktop-sim", "desktop-daemon")
        for option, value in (("--port", "abc"), ("--port", "70000"), ("--power-off-time-limit", "x"), ("--system-version", "9.1")):
            with self.subTest(option=option, value=value):
                done = subprocess.run([daemon, "--root", self.root + "/elsewhere", option, value], capture_output=True, text=True, timeout=30)
                self.assertEqual(done.returncode, USAGE, done.stderr)
                self.assertIn(option, done.stderr)
                self.assertEqual(len(done.stderr.strip().splitlines()), 1)

    def test_help_and_version(self):
        for arguments in (("--help",), ("-h",), ("help",)):
            with self.subTest(arguments=arguments):
                done = self.bare(*arguments)
                self.assertEqual(done.returncode, 0)
                self.assertEqual(done.stderr, "")
                for option in OPTIONS:
                    self.assertIn(option, done.stdout)
                for verb in VERBS:
                    self.assertIn("\n  " + verb, done.stdout)
        done = self.bare("--version")
        self.assertEqual(done.returncode, 0)
        self.assertRegex(done.stdout, r"^desktop-sim \d+\.\d+\S*\n$")

    def test_every_verb_answers_one_line_of_json_with_its_fields(self):
        self.launch("Mail", "Notes")
        cases = [
            (("status",), {"pid", "root", "socket", "display", "sequence"}),
            (("launch", "Mail"), {"pid"}),
            (("activate", "Mail"), {"pid", "changed"}),
            (("hide", "Notes"), {"pid", "changed"}),
            (("key", "cmd+shift+space"), {"matched"}),
            (("hold", "shift"), {"flags"}),
            (("release",), {"flags"}),
            (("wait-settled",), {"sequence"}),
            (("quit", "Notes"), {"pid", "changed"}),
            (("state",), {"sequence", "applications", "catalog", "frontmost", "menuBarOwner", "modifierFlags", "bars",
                          "trayItems", "presentation", "controlStrip", "windows", "panels", "alerts", "openedURLs", "loginItems"}),
        ]
        for arguments, fields in cases:
            with self.subTest(arguments=arguments):
                done = self.desktop.sim(*arguments)
                self.assertEqual(done.stdout.count("\n"), 1, done.stdout[:300])
                answer = json.loads(done.stdout)
                self.assertTrue(fields <= set(answer), sorted(answer))

    def test_state_is_one_line_unless_pretty(self):
        self.launch_vantory()
        self.desktop.settle()
        plain = self.desktop.sim("state").stdout
        pretty = self.desktop.sim("state", "--pretty").stdout
        self.assertEqual(plain.count("\n"), 1)
        self.assertGreater(pretty.count("\n"), 10)
        self.assertEqual(json.loads(plain), json.loads(pretty))

    # ---- views named by label or index ----
    def open_context_bar(self, name):
        self.desktop.sim("touch", name, "--modifiers", "ctrl")
        bar = self.desktop.shown_bar(self.desktop.state())
        self.assertIn(VANTORY + ".context.commands", [node["properties"].get("identifier") for node in walk(bar["tree"])])

    def hidden(self, bundle_identifier):
        return self.desktop.app(self.desktop.state(), bundle_identifier)["hidden"]

    def test_the_context_bar_commands_are_reached_by_label_index_and_point(self):
        self.launch("Mail")
        self.launch_vantory()
        mail = "com.example.demo.mail"
        # Quit, then Hide or Show; each segment is 80 points wide.
        cases = [
            (("touch", "Hide"), True),
            (("touch", VANTORY + ".context.commands", "--segment", "1"), False),
            (("touch", "2", "--x", "120"), True),
            (("touch", "Show"), False),
        ]
        for arguments, hidden in cases:
            with self.subTest(arguments=arguments):
                self.open_context_bar("Mail")
                self.desktop.sim(*arguments)
                self.assertEqual(self.hidden(mail), hidden)
        # Item 1 of the context bar is its title: touching it brings the application forward.
        self.open_context_bar("Mail")
        self.desktop.sim("touch", "1")
        self.assertEqual(self.desktop.state()["frontmost"], self.desktop.pid(mail))
        done = self.desktop.sim("touch", "99999999999999999999999", check=False)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(len(done.stderr.strip().splitlines()), 1)

    def test_a_tab_is_clicked_by_its_label(self):
        self.desktop.sim("hold", "option")
        self.desktop.sim("launch", VANTORY)
        self.desktop.sim("release")

        def selected_tab():
            for window in self.desktop.state()["windows"]:
                for node in walk(window["tree"]):
                    if node["kind"] == "segmentedControl" and [s["label"] for s in node["properties"]["segments"]] == ["Settings", "About"]:
                        return node["properties"]["selectedSegment"]
            return None

        self.assertEqual(selected_tab(), 0)
        self.desktop.sim("click", "About")
        self.assertEqual(selected_tab(), 1)
        self.desktop.sim("click", "Settings")
        self.assertEqual(selected_tab(), 0)
