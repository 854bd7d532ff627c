"""Requests that wait for a person, logging out and power-off."""

import json
import os
import shutil
import unittest

from harness import EndToEnd, STRIP_BUTTON


class System(EndToEnd):
    # ---- requests that wait for a person ----
    def test_an_alert_waits_for_its_answer_while_the_system_goes_on(self):
        # Outside the Applications folder Vantory asks whether to move itself there.
        elsewhere = os.path.join(self.root, "Users/user/Downloads/Vantory.app")
        shutil.copytree(os.path.join(self.root, "Applications/Vantory.app"), elsewhere, symlinks=True)
        self.desktop.sim("launch", "/Users/user/Downloads/Vantory.app")
        state = self.desktop.state()
        self.assertEqual(len(state["alerts"]), 1)
        self.assertIn("Applications", state["alerts"][0]["messageText"])
        self.assertIsNone(self.desktop.shown_bar(state))
        # Nothing else waits meanwhile.
        self.launch("Mail")
        self.assertIsNotNone(self.desktop.app(self.desktop.state(), "com.example.demo.mail"))
        self.desktop.sim("answer", "Do Not Move")
        state = self.desktop.state()
        self.assertEqual(state["alerts"], [])
        # The launch went on past the alert: the button is in the Control Strip.
        self.assertIn(STRIP_BUTTON, [item["identifier"] for item in state["trayItems"]], json.dumps(state)[:3000])
        self.assertNotEqual(self.desktop.sim("answer", "0", check=False).returncode, 0)

    def test_login_quits_the_applications_and_launches_the_login_items_as_at_login(self):
        self.desktop.sim("stop")
        store = os.path.join(self.root, "Users/user/Library/Application Support/LoginItems.json")
        os.makedirs(os.path.dirname(store), exist_ok=True)
        with open(store, "w") as file:
            json.dump([os.path.join(self.root, "Applications/Mail.app")], file)
        self.desktop.sim("start", "--no-display", "--power-off-time-limit", "1")
        self.daemon = self.desktop.json("status")["pid"]
        self.launch("Browser")
        launched = self.desktop.json("login")["launched"]
        state = self.desktop.state()
        self.assertIsNone(self.desktop.app(state, "com.example.demo.browser"))
        mail = self.desktop.app(state, "com.example.demo.mail")
        self.assertIsNotNone(mail)
        self.assertEqual(launched, [mail["pid"]])
        self.assertEqual(mail["launchEvent"], {"eventClass": "aevt", "eventID": "oapp", "parameters": {"prdt": "lgit"}})

    # ---- power-off and the command line ----
    def test_power_off_ends_an_app_that_refuses_to_quit(self):
        bundle = os.path.join(self.root, "Applications/Stubborn.app/Contents")
        os.makedirs(os.path.join(bundle, "MacOS"))
        with open(os.path.join(bundle, "Info.plist"), "w") as file:
            file.write('<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>'
                       '<key>CFBundleIdentifier</key><string>com.example.stubborn</string>'
                       '<key>CFBundleExecutable</key><string>Stubborn</string>'
                       '<key>SimulatedRefusesTerminate</key><true/></dict></plist>\n')
        with open(os.path.join(bundle, "MacOS/Stubborn"), "w") as file:
            file.write("simulated\n")
        self.launch("Stubborn", "Mail")
        self.desktop.sim("quit", "com.example.stubborn")
        self.assertIsNotNone(self.desktop.app(self.desktop.state(), "com.example.stubborn"))
        self.desktop.sim("power-off")
        self.assertEqual(self.desktop.state()["applications"], [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
