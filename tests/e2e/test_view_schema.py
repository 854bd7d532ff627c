"""The view-tree declaration the build writes: every node that the running system presents is of a
declared kind with declared properties, and the runner's lookups refuse what it does not declare."""

import unittest

from harness import EndToEnd, Schema, VANTORY, prop, walk

# Properties whose values are objects (or lists of them) made of declared fields.
WITH_FIELDS = ("items", "segments", "contentSize", "shortcut")


class ViewSchema(EndToEnd):
    def presented_trees(self, state):
        for bar in state["bars"]:
            yield bar["tree"]
        for item in state["trayItems"]:
            if item.get("tree"):
                yield item["tree"]
        for window in state["windows"]:
            yield window["tree"]

    def test_every_presented_node_is_declared(self):
        self.launch("Mail", "Terminal")
        # Option held at launch opens the settings window beside the switcher.
        self.desktop.sim("hold", "option")
        self.desktop.sim("launch", VANTORY)
        self.desktop.sim("release")
        state = self.desktop.state()
        declaration = Schema.declaration()
        kinds, undeclared = set(), []
        for tree in self.presented_trees(state):
            for node in walk(tree):
                kinds.add(node["kind"])
                if node["kind"] not in declaration["kinds"]:
                    undeclared.append("kind " + node["kind"])
                for name, value in node["properties"].items():
                    if name not in declaration["properties"]:
                        undeclared.append("%s.%s" % (node["kind"], name))
                    if name not in WITH_FIELDS or value is None:
                        continue
                    for entry in value if isinstance(value, list) else [value]:
                        undeclared += ["%s.%s.%s" % (node["kind"], name, field) for field in entry if field not in declaration["properties"]]
        self.assertEqual(undeclared, [])
        # The walk met the bar, the Control Strip and the settings window.
        for kind in ("touchBar", "customItem", "scrubber", "button", "window", "segmentedControl", "shortcutRecorder"):
            self.assertIn(kind, kinds)


class SchemaLookups(unittest.TestCase):
    def test_lookups_refuse_undeclared_names(self):
        for lookup in (lambda: Schema.kind("scrubbr"), lambda: Schema.name("alpha"), lambda: prop({"alpha": 1}, "alpha"),
                       lambda: Schema.value("ButtonType", "checkbox"), lambda: Schema.value("KeyCodes", "a")):
            with self.assertRaises(KeyError):
                lookup()
        cases = [("ButtonType", "switchButton", 3), ("KeyCode", "space", 49), ("KeyCode", "escape", 53),
                 ("ModifierFlags", "Shift", 0x20000), ("ModifierFlags", "Command", 0x100000)]
        for enumeration, name, value in cases:
            self.assertEqual(Schema.value(enumeration, name), value, name)
        self.assertEqual(prop({"alphaValue": 0.6}, "alphaValue"), 0.6)
        self.assertEqual(prop({}, "alphaValue", 1.0), 1.0)


if __name__ == "__main__":
    unittest.main()
