"""The switcher: the demo root, the list, touches, the shortcut, the Control Strip button and Lampwick."""

import os
import plistlib
import unittest

from harness import EndToEnd, LAMPWICK_ITEM, SHORTCUT, STRIP_BUTTON, VANTORY


class Switcher(EndToEnd):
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


if __name__ == "__main__":
    unittest.main(verbosity=2)
