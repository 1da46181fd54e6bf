"""Tab groups through the test socket: make, join, merge and fold them."""
import unittest

from twdriver import App


class Groups(unittest.TestCase):
    def setUp(self):
        self.app = App.start(extra_env={"SHELL": "/bin/bash"})
        self.addCleanup(self.app.stop)

    def sidebar_kinds(self):
        return [(r["kind"], r["title"]) for r in self.app.call("sidebar")["rows"]]

    def test_create_join_merge_and_toggle(self):
        first = self.app.first_pane()["id"]
        second = self.app.call("newTab")["id"]
        third = self.app.call("newTab")["id"]

        made = self.app.call("groupCreate", id=first, name="work")
        self.assertTrue(made["ok"])
        self.assertTrue(made["groupId"])
        self.assertEqual(made["groupName"], "work")
        self.assertEqual(self.app.call("groupCreate", id=first), {"error": "already grouped"})
        self.assertEqual(self.sidebar_kinds()[0], ("group", "work"))

        joined = self.app.call("groupWith", id=third, target=first)
        self.assertEqual((joined["action"], joined["groupId"]), ("group", made["groupId"]))
        kinds = [k for k, _ in self.sidebar_kinds()]
        self.assertEqual(kinds, ["group", "tab", "tab", "tab"], "the joined tab sits right after its target")

        merged = self.app.call("groupWith", id=third, target=first)
        self.assertEqual(merged["action"], "merge")
        panes = {p["id"] for p in self.app.call("panes")["panes"]}
        self.assertEqual(panes, {first, second, third}, "merging moves panes, it ends none")
        rows = self.app.call("sidebar")["rows"]
        self.assertEqual([r["kind"] for r in rows], ["group", "tab", "pane", "pane", "tab"])

        self.assertEqual(self.app.call("groupWith", id=first, target=third), {"error": "same tab"})
        self.assertEqual(self.app.call("groupToggle", id=second), {"error": "not grouped"})
        self.assertEqual(self.app.call("groupToggle", id=first), {"ok": True, "collapsed": True})
        self.assertEqual([r["kind"] for r in self.app.call("sidebar")["rows"]], ["group", "tab"])
        self.assertEqual(self.app.call("groupToggle", id=first), {"ok": True, "collapsed": False})
        self.assertEqual(len(self.app.call("sidebar")["rows"]), 5)

    def test_unknown_panes(self):
        for cmd, fields in (("groupCreate", {"id": "nope"}), ("groupWith", {"id": "nope", "target": "x"}),
                            ("groupToggle", {})):
            with self.subTest(cmd=cmd):
                self.assertEqual(self.app.call(cmd, **fields), {"error": "pane not found"})


if __name__ == "__main__":
    unittest.main()
