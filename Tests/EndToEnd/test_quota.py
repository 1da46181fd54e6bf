"""The quota and outage commands through the test socket."""
import unittest

from twdriver import App

# The status pages and the usage endpoint point at a closed loopback port, so
# no check at launch can change the outage set behind the test's back.
CLOSED = "http://127.0.0.1:9"


class Quota(unittest.TestCase):
    def setUp(self):
        self.app = App.start(extra_env={"TARNWICK_ENDPOINT_STATUS_CLAUDE": CLOSED,
                                        "TARNWICK_ENDPOINT_STATUS_OPENAI": CLOSED,
                                        "TARNWICK_ENDPOINT_CLAUDE_USAGE": CLOSED})
        self.addCleanup(self.app.stop)

    def test_outage_on_and_off(self):
        self.assertEqual(self.app.call("outage", agent="codex"), {"ok": True, "outage": ["codex"]})
        self.assertEqual(self.app.call("quota")["outage"], ["codex"])
        self.assertEqual(sorted(self.app.call("outage")["outage"]), ["claude", "codex"])
        self.assertEqual(self.app.call("outage", agent="off"), {"ok": True, "outage": []})

    def test_quota_holds_the_service_state(self):
        reply = self.app.call("quota")
        self.assertEqual(set(reply), {"quotas", "usages", "fetchStatus", "outage", "refreshing"})
        self.assertIsInstance(reply["quotas"], list)
        self.assertTrue(self.app.call("quotaRefresh", force=True)["ok"])


if __name__ == "__main__":
    unittest.main()
