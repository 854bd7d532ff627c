"""The demo root: the shortcut its user has recorded, and what a later demo run keeps."""

import subprocess
import unittest

from harness import EndToEnd, SHORTCUT_DATA, VANTORY


class DemoRoot(EndToEnd):
    def test_the_demo_roots_recorded_shortcut_toggles_the_switcher(self):
        self.launch("Mail")
        state = self.launch_vantory()
        self.assertIsNotNone(self.desktop.shown_bar(state))
        self.assertTrue(self.desktop.json("key", "cmd+shift+space")["matched"])
        self.assertIsNone(self.desktop.shown_bar(self.desktop.state()))
        self.assertTrue(self.desktop.json("key", "cmd+shift+space")["matched"])
        self.assertIsNotNone(self.desktop.shown_bar(self.desktop.state()))

    def test_a_shortcut_recorded_since_stays_when_the_demo_root_is_made_again(self):
        # Control-Option-K, as the person recorded it in place of the demo's.
        data = subprocess.run([SHORTCUT_DATA, "40", str(0x40000 | 0x80000)], capture_output=True, text=True, check=True).stdout.strip()
        self.desktop.defaults("write", VANTORY, "Shortcut", "-data", data)
        recorded = self.desktop.defaults("read", VANTORY, "Shortcut")
        self.desktop.sim("demo-root")
        self.assertEqual(self.desktop.defaults("read", VANTORY, "Shortcut"), recorded)
        self.launch("Mail")
        self.launch_vantory()
        self.assertFalse(self.desktop.json("key", "cmd+shift+space")["matched"])
        self.assertTrue(self.desktop.json("key", "ctrl+option+k")["matched"])


if __name__ == "__main__":
    unittest.main()
