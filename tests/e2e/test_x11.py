"""The x11 backend: Vantory, unchanged, switching real X programs under Xvfb with openbox.

Each case runs its own X server, window manager and programs, with desktop entries, an icon
theme and an autostart folder of its own (XDG_DATA_HOME, XDG_DATA_DIRS, XDG_CONFIG_HOME). What
the X server and the window manager do happens beside the desktop, so a case waits for the
state it expects (bounded, like every wait here) rather than for a settle alone."""

import json
import os
import shlex
import shutil
import signal
import struct
import subprocess
import tempfile
import threading
import time
import unittest
import zlib

from harness import BINARY, CASE_TIME_LIMIT, Desktop, EndToEnd, SHORTCUT, VANTORY

# Beside the browser tests' screenshots, in the build folder.
SCREENSHOTS = os.path.join(BINARY, "screenshots")
WAIT_LIMIT = 30
MACHINE_ENVIRONMENT = dict(os.environ)
TOOLS = ("Xvfb", "openbox", "xdotool", "xprop", "xterm", "xclock", "xeyes", "xcalc", "xwd")

# The entries the cases install, matched to their windows three ways: xclock by StartupWMClass,
# xcalc by its WM_CLASS against the entry's id, xterm by the executable of its _NET_WM_PID (the
# entry's id and its class have nothing in common).
ENTRIES = {
    "org.example.Clock": "[Desktop Entry]\nType=Application\nName=Clock\nIcon=accessories-clock\nExec=xclock\nStartupWMClass=XClock\n",
    "xcalc": "[Desktop Entry]\nType=Application\nName=Calculator\nIcon=accessories-calculator\nExec=xcalc\n",
    "org.example.Term": "[Desktop Entry]\nType=Application\nName=Terminal\nIcon=utilities-terminal\nExec=xterm -title \"Vantory terminal\"\n",
    # Left out of the catalogue, and so never a match.
    "hidden-eyes": "[Desktop Entry]\nType=Application\nName=Hidden Eyes\nExec=xeyes\nStartupWMClass=XEyes\nNoDisplay=true\n",
    "shell": "[Desktop Entry]\nType=Application\nName=Shell\nExec=xterm; touch /tmp/vantory-x11-ran\n",
}


def missing_tools():
    return [tool for tool in TOOLS if shutil.which(tool) is None]


def wait_for(what, condition, limit=WAIT_LIMIT):
    """The value of condition() once it is truthy; fails after the limit."""
    deadline = time.monotonic() + limit
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("waited in vain for " + what)
        time.sleep(0.05)


def png(width, height, rows):
    """A PNG file's bytes from rows of RGB bytes."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    raw = b"".join(b"\x00" + row for row in rows)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b"")


def png_rows(data):
    """(width, height, RGB rows) of an 8-bit RGB or RGBA PNG without interlacing."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    offset, idat = 8, b""
    while offset < len(data):
        length, kind = struct.unpack(">I4s", data[offset:offset + 8])
        body = data[offset + 8:offset + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0
        elif kind == b"IDAT":
            idat += body
        offset += 12 + length
    channels = 3 if colour == 2 else 4
    stride = width * channels
    raw = zlib.decompress(idat)
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - channels] if x >= channels else 0
            up = previous[x]
            corner = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xff
            elif kind == 2:
                line[x] = (line[x] + up) & 0xff
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xff
            elif kind == 4:
                estimate = left + up - corner
                pa, pb, pc = abs(estimate - left), abs(estimate - up), abs(estimate - corner)
                line[x] = (line[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xff
        previous = line
        rows.append(bytes(line) if channels == 3 else bytes(b for i, b in enumerate(line) if i % 4 != 3))
    return width, height, rows


def xwd_rows(data):
    """(width, height, RGB rows) of a 24-bit TrueColor ZPixmap XWD dump, as Xvfb gives it."""
    header = struct.unpack(">25I", data[:100])
    header_size, width, height = header[0], header[4], header[5]
    bits_per_pixel, bytes_per_line, colours = header[11], header[12], header[19]
    byte_order = header[7]
    assert bits_per_pixel == 32
    start = header_size + colours * 12
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line:start + y * bytes_per_line + width * 4]
        if byte_order == 0:
            rows.append(bytes(b for i in range(0, len(line), 4) for b in (line[i + 2], line[i + 1], line[i])))
        else:
            rows.append(bytes(b for i in range(0, len(line), 4) for b in (line[i + 1], line[i + 2], line[i + 3])))
    return width, height, rows


class X11(EndToEnd):
    def setUp(self):
        absent = missing_tools()
        if absent:
            self.skipTest("not installed: " + " ".join(absent))
        # Cleanups run even when setUp fails half-way, so nothing of the session outlives it.
        saved = dict(os.environ)
        self.addCleanup(lambda: (os.environ.clear(), os.environ.update(saved)))
        self.session = tempfile.mkdtemp(prefix="vantory-x11-", dir="/tmp")
        self.addCleanup(shutil.rmtree, self.session, True)
        self.processes = []
        self.window_manager = None
        self.addCleanup(self.end_session)
        self.x_server, number = None, ""
        # Xvfb names the display it took once it listens there; one that ends at once (two
        # servers reaching for the same free number) is started again. Without -noreset the
        # server starts afresh whenever its last client leaves, and a client connecting
        # meanwhile is refused.
        for _ in range(3):
            self.x_server = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1280x720x24", "-nolisten", "tcp", "-noreset"],
                                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
            number = self.x_server.stdout.readline().decode().strip()
            if number.isdigit():
                break
            self.x_server.wait()
        self.assertTrue(number.isdigit(), "Xvfb did not start")
        self.display = ":" + number
        data = os.path.join(self.session, "data")
        applications = os.path.join(data, "applications")
        os.makedirs(applications)
        for identifier, text in ENTRIES.items():
            with open(os.path.join(applications, identifier + ".desktop"), "w") as file:
                file.write(text)
        # The person's icon theme and the one every theme falls back to.
        os.makedirs(os.path.join(data, "icons"))
        for theme in ("Papirus", "hicolor"):
            if os.path.isdir("/usr/share/icons/" + theme):
                os.symlink("/usr/share/icons/" + theme, os.path.join(data, "icons", theme))
        config = os.path.join(self.session, "config")
        os.makedirs(os.path.join(config, "gtk-3.0"))
        with open(os.path.join(config, "gtk-3.0", "settings.ini"), "w") as file:
            file.write("[Settings]\ngtk-icon-theme-name=Papirus\n")
        os.environ.update({"DISPLAY": self.display, "XDG_DATA_HOME": data, "XDG_DATA_DIRS": os.path.join(self.session, "nothing"),
                           "XDG_CONFIG_HOME": config})
        # The server has named its display; the manager starts once it also answers there.
        wait_for("the X server", lambda: subprocess.run(["xprop", "-root", "_NET_SUPPORTED"], capture_output=True, timeout=30,
                                                        env=self.session_environment()).returncode == 0)
        self.window_manager = self.start_window_manager()
        # As the shared cases start, with the x11 backend on this case's display.
        self.root = tempfile.mkdtemp(prefix="vantory-e2e-", dir="/tmp")
        self.desktop = Desktop(self.root)
        self.timer = threading.Timer(CASE_TIME_LIMIT, lambda: os.kill(os.getpid(), signal.SIGALRM))
        signal.signal(signal.SIGALRM, self.expired)
        self.timer.start()
        self.start_desktop("--no-display")

    def end_session(self):
        for process in self.processes + [self.window_manager, self.x_server]:
            if process is not None and process.poll() is None:
                process.kill()
            if process is not None:
                process.wait()

    def start_desktop(self, *options):
        self.desktop.sim("start", *options, "--power-off-time-limit", "1", "--backend", "x11", "--x-display", self.display)
        self.daemon = self.desktop.json("status")["pid"]

    def log(self):
        with open(os.path.join(self.root, "var/log/desktop.log")) as file:
            return file.read()

    # ---- the X session ----
    def session_environment(self):
        """The X programs' environment: the machine's own (openbox finds its theme through the
        data folders), on this case's display."""
        return dict(MACHINE_ENVIRONMENT, DISPLAY=self.display)

    def x(self, *arguments):
        return subprocess.run(arguments, capture_output=True, text=True, timeout=30, env=self.session_environment()).stdout

    def start_window_manager(self):
        output = open(os.path.join(self.session, "openbox.log"), "ab")
        manager = subprocess.Popen(["openbox", "--sm-disable", "--replace"], stdout=output, stderr=output, start_new_session=True,
                                   env=self.session_environment())
        output.close()
        def running():
            if manager.poll() is not None:
                with open(os.path.join(self.session, "openbox.log")) as file:
                    raise AssertionError("openbox ended with %s: %s" % (manager.returncode, file.read()))
            return "window id" in self.x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK")
        wait_for("the window manager", running)
        return manager

    def run_program(self, *command):
        process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True,
                                   env=self.session_environment())
        self.processes.append(process)
        return process

    def window_of(self, program):
        return int(wait_for(program + "'s window", lambda: self.x("xdotool", "search", "--class", program).split()[:1])[0])

    def active_window(self):
        text = self.x("xprop", "-root", "_NET_ACTIVE_WINDOW")
        return int(text.split("#")[1].split(",")[0], 16) if "#" in text else None

    def window_state(self, window):
        text = self.x("xprop", "-id", str(window), "WM_STATE")
        return text.split("window state:")[1].split()[0] if "window state:" in text else None

    def focus(self, window):
        self.x("xdotool", "windowactivate", "--sync", str(window))

    def bring_forward(self, windows, program, identifier):
        """Focuses the program's window from outside and waits for the workspace to hear of
        it. A window that has the focus already is left first: focusing it again changes
        nothing on the server, so nothing would be heard."""
        if self.active_window() == windows[program]:
            other, other_identifier = ("xcalc", "xcalc") if program == "xterm" else ("xterm", "org.example.Term")
            self.bring_forward(windows, other, other_identifier)
        self.focus(windows[program])
        self.case_state("the focus on " + program + " to reach the workspace", lambda state: state["frontmost"] == self.desktop.pid(identifier, state))

    def case_state(self, what, condition):
        """The desktop's state once condition(state) holds."""
        def check():
            state = self.desktop.state()
            return state if condition(state) else None
        return wait_for(what, check)

    def running(self, state, identifier):
        return self.desktop.app(state, identifier)

    def start_programs(self):
        """xterm, xcalc, xclock and xeyes, listed with their entries' names and icons."""
        windows = {}
        for program in ("xterm", "xcalc", "xclock", "xeyes"):
            self.run_program(program)
            windows[program] = self.window_of(program)
        names = ["Terminal", "Calculator", "Clock", "XEyes"]
        self.case_state("the four programs with their icons", lambda state: all(
            any(app["name"] == name and (app["iconPath"] or name == "XEyes") for app in state["applications"]) for name in names))
        return windows

    def open_switcher(self):
        self.assertTrue(self.desktop.json("key", SHORTCUT[0])["matched"])
        return self.case_state("the switcher", lambda state: self.desktop.shown_bar(state) is not None)

    # ---- cases ----
    def test_applications_are_listed_with_their_entries_in_the_order_they_were_focused(self):
        windows = self.start_programs()
        self.set_shortcut()
        state = self.launch_vantory()
        apps = {app["bundleIdentifier"]: app for app in state["applications"]}
        self.assertEqual(apps["org.example.Clock"]["name"], "Clock")
        self.assertEqual(apps["xcalc"]["name"], "Calculator")
        self.assertEqual(apps["org.example.Term"]["name"], "Terminal")
        self.assertTrue(apps["org.example.Term"]["bundlePath"].endswith("/applications/org.example.Term.desktop"))
        # No entry (the NoDisplay one does not count): listed by its WM_CLASS, generic icon.
        self.assertEqual(apps["XEyes"]["name"], "XEyes")
        self.assertIsNone(apps["XEyes"]["iconPath"])
        for identifier in ("org.example.Clock", "xcalc", "org.example.Term"):
            with open(apps[identifier]["iconPath"], "rb") as file:
                self.assertEqual(file.read(8), b"\x89PNG\r\n\x1a\n", identifier)

        # Focused from outside: each focus is an activation, and it closes the switcher.
        for program, identifier in (("xterm", "org.example.Term"), ("xcalc", "xcalc"), ("xterm", "org.example.Term")):
            self.bring_forward(windows, program, identifier)
        state = self.open_switcher()
        # Never focused since Vantory started (neither xclock nor xeyes takes the focus): first,
        # by pid; then the focus order, the most recent last.
        self.assertEqual(self.desktop.titles(state), ["Clock", "XEyes", "Calculator", "Terminal"])

        self.bring_forward(windows, "xcalc", "xcalc")
        state = self.open_switcher()
        self.assertEqual(self.desktop.titles(state), ["Clock", "XEyes", "Terminal", "Calculator"])

    def test_a_touch_activates_the_window_of_the_entry(self):
        windows = self.start_programs()
        self.set_shortcut()
        self.launch_vantory()
        self.bring_forward(windows, "xcalc", "xcalc")
        state = self.open_switcher()
        titles = self.desktop.titles(state)
        self.desktop.sim("touch", str(titles.index("Terminal") + 2))
        wait_for("xterm to be the active window", lambda: self.active_window() == windows["xterm"])
        state = self.case_state("the activation", lambda state: state["frontmost"] == self.desktop.pid("org.example.Term", state))
        self.assertIsNone(self.desktop.shown_bar(state))

    def test_shift_touch_iconifies_every_window_and_again_shows_them(self):
        windows = self.start_programs()
        self.run_program("xclock", "-digital")
        second = wait_for("the second clock", lambda: [int(w) for w in self.x("xdotool", "search", "--class", "xclock").split() if int(w) != windows["xclock"]])[0]
        self.case_state("two clocks in one application", lambda state: sum(app["name"] == "Clock" for app in state["applications"]) == 1
                        and self.window_state(second) == "Normal")
        state = self.launch_vantory()
        titles = self.desktop.titles(state)
        clock = str(titles.index("Clock") + 2)
        self.desktop.sim("touch", clock, "--modifiers", "shift")
        wait_for("both clocks to be iconic", lambda: self.window_state(windows["xclock"]) == "Iconic" and self.window_state(second) == "Iconic")
        state = self.case_state("the hide", lambda state: self.running(state, "org.example.Clock")["hidden"])
        self.assertIsNotNone(self.desktop.shown_bar(state), "a Shift touch leaves the switcher open")

        # Shift held on the X server's keyboard, not on the page: Vantory reads the real state.
        self.x("xdotool", "keydown", "shift")
        try:
            self.desktop.sim("touch", clock)
        finally:
            self.x("xdotool", "keyup", "shift")
        wait_for("both clocks to be shown", lambda: self.window_state(windows["xclock"]) == "Normal" and self.window_state(second) == "Normal")
        self.case_state("the unhide", lambda state: not self.running(state, "org.example.Clock")["hidden"])

    def test_option_touch_closes_xclock_and_its_icon_dims(self):
        windows = self.start_programs()
        state = self.launch_vantory()
        titles = self.desktop.titles(state)
        index = titles.index("Clock") + 2
        clock = self.processes[2]
        self.desktop.sim("touch", str(index), "--modifiers", "option")
        # The window manager asks xclock to close its window, and xclock ends.
        self.assertEqual(clock.wait(timeout=WAIT_LIMIT), 0)
        state = self.case_state("the end of the clock", lambda state: self.running(state, "org.example.Clock") is None)
        entries = self.desktop.scrubber_entries(self.desktop.shown_bar(state))
        self.assertEqual(entries[index][0], "Clock")
        self.assertLess(entries[index][1], 1.0)
        self.assertEqual(entries[titles.index("Terminal") + 2][1], 1.0)
        self.assertNotIn(windows["xclock"], [int(w) for w in self.x("xdotool", "search", "--class", "xclock").split()])

    def test_a_pinned_entry_that_is_not_running_launches_its_program(self):
        self.desktop.defaults("write", VANTORY, "PinnedApps", "-array", "xcalc")
        state = self.launch_vantory()
        self.assertEqual(len(self.desktop.titles(state)), 1)
        self.desktop.sim("touch", "2")
        window = self.window_of("xcalc")
        state = self.case_state("xcalc running as its entry", lambda state: self.running(state, "xcalc") is not None)
        pid = self.running(state, "xcalc")["pid"]
        # Started by the desktop: a process group of its own, and not the daemon's child.
        self.assertEqual(os.getpgid(pid), pid)
        with open("/proc/%d/stat" % pid) as file:
            self.assertNotEqual(int(file.read().rsplit(")", 1)[1].split()[1]), self.daemon)
        self.assertEqual(os.readlink("/proc/%d/exe" % pid), shutil.which("xcalc"))
        wait_for("xcalc to be the active window", lambda: self.active_window() == window)
        os.kill(pid, signal.SIGKILL)

    def test_an_entry_with_shell_syntax_is_never_run(self):
        state = self.launch_vantory()
        path = os.path.join(os.environ["XDG_DATA_HOME"], "applications", "shell.desktop")
        launched = self.desktop.sim("launch", path, check=False)
        self.assertNotEqual(launched.returncode, 0)
        self.assertFalse(os.path.exists("/tmp/vantory-x11-ran"))
        self.assertIsNone(self.running(self.desktop.state(), "shell"))
        self.assertIn("shell.desktop: Exec has shell syntax (;) outside quotes", self.log())

    def test_the_global_shortcut_pressed_on_the_x_server_toggles_the_switcher(self):
        self.start_programs()
        self.set_shortcut()
        state = self.launch_vantory()
        self.assertIsNotNone(self.desktop.shown_bar(state))
        # Through the X server: the key event reaches the root window's grab, with Caps Lock on
        # the second time (the grab holds for its variants too).
        self.x("xdotool", "key", "super+shift+space")
        self.case_state("the switcher to close", lambda state: self.desktop.shown_bar(state) is None)
        self.x("xdotool", "key", "Caps_Lock")
        self.x("xdotool", "key", "super+shift+space")
        self.case_state("the switcher to open", lambda state: self.desktop.shown_bar(state) is not None)
        self.x("xdotool", "key", "Caps_Lock")

    def test_an_application_that_closes_all_its_windows_from_outside_ends(self):
        windows = self.start_programs()
        # The focus on another window, so that closing this one moves it nowhere (which would
        # close the switcher).
        self.bring_forward(windows, "xcalc", "xcalc")
        state = self.launch_vantory()
        terminal = self.desktop.pid("org.example.Term", state)
        index = self.desktop.titles(state).index("Terminal") + 2
        self.x("xdotool", "windowclose", str(windows["xterm"]))
        state = self.case_state("the end of the terminal", lambda state: self.running(state, "org.example.Term") is None)
        entries = self.desktop.scrubber_entries(self.desktop.shown_bar(state))
        self.assertEqual(entries[index][0], "Terminal")
        self.assertLess(entries[index][1], 1.0)
        self.assertNotEqual(self.desktop.pid("xcalc", state), terminal)

    def test_without_a_window_manager_nothing_is_listed_or_done_and_a_new_one_is_followed(self):
        # A desktop started while no manager runs: it starts, says so, and lists nothing.
        self.desktop.sim("stop")
        self.window_manager.kill()
        self.window_manager.wait()
        self.start_desktop("--no-display")
        self.assertIn("no EWMH window manager runs on " + self.display, self.log())
        self.run_program("xterm")
        window = self.window_of("xterm")
        self.assertIsNone(self.running(self.desktop.state(), "org.example.Term"))

        self.window_manager = self.start_window_manager()
        self.case_state("the terminal under the new manager", lambda state: self.running(state, "org.example.Term") is not None)

        # The manager dies: its windows stay listed, but nothing can be done to them.
        self.window_manager.kill()
        self.window_manager.wait()
        wait_for("the desktop to see the manager go", lambda: "the window manager has gone" in self.log())
        self.assertIsNotNone(self.running(self.desktop.state(), "org.example.Term"), self.log())
        self.assertFalse(self.desktop.json("activate", "org.example.Term")["changed"])
        self.assertFalse(self.desktop.json("hide", "org.example.Term")["changed"])
        self.assertIn("cannot activate a window: no EWMH window manager runs on " + self.display, self.log())
        self.assertIsNotNone(self.running(self.desktop.state(), "org.example.Term"))

        seen = self.log().count("an EWMH window manager runs on")
        self.window_manager = self.start_window_manager()
        wait_for("the desktop to see the new manager", lambda: self.log().count("an EWMH window manager runs on") > seen)
        # Actions work again: the new manager iconifies the window when asked.
        self.assertTrue(self.desktop.json("hide", "org.example.Term")["changed"], self.log())
        wait_for("xterm to be iconic", lambda: self.window_state(window) == "Iconic")
        self.case_state("the hide", lambda state: self.running(state, "org.example.Term")["hidden"])

    def test_launch_at_login_is_an_autostart_entry_that_starts_vantory_at_the_next_session(self):
        self.set_shortcut()
        autostart = os.path.join(os.environ["XDG_CONFIG_HOME"], "autostart")
        # Someone else's entry, which the desktop leaves to the session.
        os.makedirs(autostart)
        with open(os.path.join(autostart, "other.desktop"), "w") as file:
            file.write("[Desktop Entry]\nType=Application\nName=Other\nExec=xeyes\n")
        self.launch_vantory()
        # A new build opens the settings window at its first launch; the click waits for it.
        self.case_state("the settings window", lambda state: any(window["title"] == "Vantory" for window in state["windows"]))
        self.desktop.sim("click", "Launch at login")
        entry = os.path.join(autostart, "vantory-Vantory.desktop")
        wait_for("the autostart entry", lambda: os.path.exists(entry))
        with open(entry) as file:
            keys = dict(line.split("=", 1) for line in file.read().splitlines() if "=" in line)
        self.assertEqual(keys["X-Vantory-Bundle"], os.path.join(self.root, "Applications/Vantory.app"))
        command = shlex.split(keys["Exec"])
        self.assertEqual(os.path.basename(command[0]), "desktop-sim")
        self.assertEqual(command[1:], ["--root", self.root, "start", "--backend", "x11"])
        # The state lists the login items as the session has them: the autostart entries.
        listed = [item["path"] for item in self.desktop.state()["loginItems"]]
        self.assertEqual(sorted(listed), sorted([os.path.join(self.root, "Applications/Vantory.app"), os.path.join(autostart, "other.desktop")]))

        # The next session: the desktop starts from the entry, and Vantory with it, as a login item.
        self.quit_vantory()
        self.desktop.sim("stop")
        self.start_desktop("--no-display")
        state = self.case_state("Vantory started as a login item", lambda state: self.running(state, VANTORY) is not None)
        self.assertEqual(self.running(state, VANTORY)["launchEvent"], {"eventClass": "aevt", "eventID": "oapp", "parameters": {"prdt": "lgit"}})
        self.assertIsNone(self.desktop.shown_bar(state), "a login launch does not show the switcher")
        self.assertEqual([app["name"] for app in state["applications"] if app["name"] == "XEyes"], [], "the other entries are the session's to start")

        # Turned off again from the settings window: the entry goes, the other one stays.
        self.open_switcher()
        self.desktop.sim("touch", "1")
        self.case_state("the settings window", lambda state: any(window["title"] == "Vantory" for window in state["windows"]))
        self.desktop.sim("click", "Launch at login")
        wait_for("the autostart entry to go", lambda: not os.path.exists(entry))
        self.assertEqual(os.listdir(autostart), ["other.desktop"])

    def test_screenshot_of_the_x_screen_beside_the_page(self):
        self.desktop.sim("stop")
        self.start_desktop()
        self.start_programs()
        state = self.launch_vantory()
        self.assertIsNotNone(self.desktop.shown_bar(state))
        address = self.desktop.json("status")["display"]
        drawer = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../browser/screenshot.mjs")
        if shutil.which("node") is None or not os.path.isdir(os.path.join(os.path.dirname(drawer), "node_modules/playwright-core")):
            self.skipTest("no browser tests' packages to draw the page")
        os.makedirs(SCREENSHOTS, exist_ok=True)
        page = os.path.join(self.session, "page.png")
        # Drawn once the page shows the switcher's entries, not at a fixed moment.
        subprocess.run(["node", drawer, address, page], capture_output=True, timeout=120, check=True, env=dict(os.environ, DISPLAY=""))
        screen = subprocess.run(["xwd", "-root", "-silent", "-display", self.display], capture_output=True, timeout=30, check=True).stdout
        x_width, x_height, x_rows = xwd_rows(screen)
        with open(page, "rb") as file:
            p_width, p_height, p_rows = png_rows(file.read())
        # The page's head and its Touch Bar, above the rest of the page.
        p_rows = p_rows[:200]
        width = max(x_width, p_width)
        pad = lambda row, size: row + b"\x20" * (3 * (width - size))
        rows = [pad(row, x_width) for row in x_rows] + [b"\x20" * (3 * width)] * 8 + [pad(row, p_width) for row in p_rows]
        with open(os.path.join(SCREENSHOTS, "x11-screen-and-bar.png"), "wb") as file:
            file.write(png(width, len(rows), rows))


if __name__ == "__main__":
    unittest.main()
