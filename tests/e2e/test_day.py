"""A person's day with Vantory, once through: a shortcut recorded in the settings window, an
application pinned from the context bar, switches, the overrides sheet and the updates popover,
the about tab's acknowledgements, and every way there is to quit. The harness fails the case
when any process crashed on the way (the desktop's log)."""

import json
import os
import unittest

from harness import EndToEnd, STRIP_BUTTON, VANTORY, walk

MAIL = "com.example.demo.mail"
BROWSER = "com.example.demo.browser"
TERMINAL = "com.example.demo.terminal"
CONTEXT_STAR = VANTORY + ".context.star"
# Control-Option-K: key code 40, Control | Option.
RECORDED = ("ctrl+option+k", 40, 0x40000 | 0x80000)


class Day(EndToEnd):
    # ---- reading the windows ----
    def windows(self):
        return self.desktop.state()["windows"]

    def window_titled(self, title):
        return next((window for window in self.windows() if window["title"] == title and not window["sheetParent"]), None)

    def sheet(self):
        return next((window for window in self.windows() if window["sheetParent"]), None)

    @staticmethod
    def view_of_kind(window, kind):
        return next((node for node in walk(window["tree"]) if node["kind"] == kind), None)

    def act(self, *arguments):
        """A step of the person's: the command, then a wait until everything it set off is done."""
        done = self.desktop.sim(*arguments)
        self.desktop.settle()
        return done

    def act_json(self, *arguments):
        return json.loads(self.act(*arguments).stdout)

    def vantory(self):
        return self.desktop.pid(VANTORY)

    def click_segment(self, window, index):
        """A click in the middle of segment `index` of the window's first segmented control."""
        control = self.view_of_kind(window, "segmentedControl")
        self.assertIsNotNone(control, window["title"])
        left = sum(segment["width"] for segment in control["properties"]["segments"][:index])
        width = control["properties"]["segments"][index]["width"]
        self.act("click", str(control["id"]), "--pid", str(self.vantory()), "--x", str(left + width / 2))

    def open_settings_with_control(self):
        """Control-touch on the Control Strip button: the settings window comes forward."""
        self.act("touch", STRIP_BUTTON, "--modifiers", "ctrl")
        self.assertIsNotNone(self.window_titled("Vantory"), "the settings window is open")

    def assert_vantory_gone(self, how):
        state = self.desktop.state()
        self.assertIsNone(self.desktop.app(state, VANTORY), how)
        self.assertEqual(state["windows"], [], "its windows went with it")
        return state

    def test_a_day_from_the_first_launch_to_every_way_of_quitting(self):
        self.launch("Mail", "Browser", "Terminal")

        # The first launch: the switcher, and the settings window since this build is new.
        state = self.launch_vantory()
        self.assertEqual(self.desktop.titles(state), ["Mail", "Browser", "Terminal"])
        settings = self.window_titled("Vantory")
        self.assertIsNotNone(settings)

        # A shortcut recorded as a person records it: a click on the recorder, then the keys.
        recorder = self.view_of_kind(settings, "shortcutRecorder")
        self.act("click", str(recorder["id"]), "--pid", str(self.vantory()))
        self.assertEqual(self.act_json("window-key", RECORDED[0]), {"sent": True})
        recorder = self.view_of_kind(self.window_titled("Vantory"), "shortcutRecorder")
        self.assertEqual(recorder["properties"]["shortcut"], {"keyCode": RECORDED[1], "modifierFlags": RECORDED[2]})
        self.assertIn("Shortcut", self.desktop.defaults("read", VANTORY))
        # Command-W closes the window; the application that owns the menu bar comes forward,
        # which closes the switcher too.
        self.act("window-key", "cmd+w")
        self.assertIsNone(self.window_titled("Vantory"))
        self.assertIsNone(self.desktop.shown_bar(self.desktop.state()))

        # The shortcut shows the switcher, closes it, and shows it again.
        for shown in (True, False, True):
            self.assertEqual(self.act_json("key", RECORDED[0]), {"matched": True})
            self.assertEqual(self.desktop.shown_bar(self.desktop.state()) is not None, shown)

        # Mail pinned with the star of its context bar.
        self.act("press-and-hold", "Mail")
        bar = self.desktop.shown_bar(self.desktop.state())
        self.assertEqual(bar["trayIdentifier"], VANTORY + ".context.bar")
        self.act("touch", CONTEXT_STAR)
        self.assertIn(MAIL, self.desktop.defaults("read", VANTORY, "PinnedApps"))

        # A switch: a touch on Browser brings it forward and closes the switcher.
        self.act("touch", "Browser")
        state = self.desktop.state()
        self.assertEqual(state["frontmost"], self.desktop.pid(BROWSER, state))
        self.assertIsNone(self.desktop.shown_bar(state))

        # Holding the Control Strip button opens the settings; its overrides sheet gets three
        # applications from the open panel, then loses them all to Command-A and Delete.
        self.act("press-and-hold", STRIP_BUTTON)
        self.act("click", "Touch Bar per application…")
        self.assertIsNotNone(self.sheet())
        self.click_segment(self.sheet(), 0)
        applications = [os.path.join(self.root, "Applications", name) for name in ("Mail.app", "Browser.app", "Terminal.app")]
        self.act("choose", *applications)
        self.act("click", "OK")
        self.assertIsNone(self.sheet())
        self.assertEqual(self.desktop.state()["presentation"], {MAIL: 2, BROWSER: 2, TERMINAL: 2})

        self.act("click", "Touch Bar per application…")
        self.act("window-key", "cmd+a")
        table = self.view_of_kind(self.sheet(), "tableView")
        self.assertEqual(table["properties"]["selectedRowIndexes"], [0, 1, 2])
        self.act("window-key", "delete")
        self.assertEqual(self.view_of_kind(self.sheet(), "tableView")["properties"]["numberOfRows"], 0)
        self.act("click", "OK")
        self.assertIsNone(self.sheet())
        self.assertEqual(self.desktop.state()["presentation"], {})

        # The updates popover, closed by a click elsewhere in the window: on the launch-at-login
        # switch, which puts Vantory into the login items.
        self.act("click", "Updates…")
        self.assertEqual([window["role"] for window in self.windows()], ["window", "popover"])
        self.act("click", "Launch at login")
        self.assertEqual([window["role"] for window in self.windows()], ["window"])
        self.assertEqual([item["path"] for item in self.desktop.state()["loginItems"]],
                         [os.path.join(self.root, "Applications/Vantory.app")])

        # The about tab: its link opens the acknowledgements that the bundle ships.
        self.click_segment(self.window_titled("Vantory"), 1)
        self.act("click", "Acknowledgements", "--x", "100", "--y", "10")
        self.assertEqual([opened["url"] for opened in self.desktop.state()["openedURLs"]],
                         [os.path.join(self.root, "Applications/Vantory.app/Contents/Resources/Acknowledgements.rtf")])

        # Every way of quitting, each with the shortcut recorded and the settings window open.
        # Command-Q in the settings window.
        self.act("window-key", "cmd+q")
        self.assert_vantory_gone("Command-Q in the settings window")

        # Option-touch on the Control Strip button.
        self.launch_vantory()
        self.open_settings_with_control()
        self.act("touch", STRIP_BUTTON, "--modifiers", "option")
        self.assert_vantory_gone("Option on the Control Strip button")

        # The quit request of the system (as from the Dock or the application switcher).
        self.launch_vantory()
        self.open_settings_with_control()
        self.act("quit", VANTORY)
        self.assert_vantory_gone("the system's quit request")

        # Logging out and in: Vantory quits, and is back from the login items, silent.
        self.launch_vantory()
        self.open_settings_with_control()
        launched = self.act_json("login")["launched"]
        state = self.desktop.state()
        vantory = self.desktop.app(state, VANTORY)
        self.assertIsNotNone(vantory, "started again from the login items")
        self.assertEqual(launched, [vantory["pid"]])
        self.assertEqual(vantory["launchEvent"]["parameters"], {"prdt": "lgit"})
        self.assertIsNone(self.desktop.shown_bar(state), "started at login it waits to be called")

        # Power-off.
        self.open_settings_with_control()
        self.act("power-off")
        self.assertEqual(self.desktop.state()["applications"], [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
