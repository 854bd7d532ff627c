"""Preferences written from outside the application while it runs."""

import threading
import unittest

from harness import EndToEnd, STRIP_BUTTON, VANTORY


class OutsideWrites(EndToEnd):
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


if __name__ == "__main__":
    unittest.main(verbosity=2)
