"""The driver's state, settings and view-reading commands against the real
program (offscreen): a checkpoint's round trip through a 14 x 7 view, a phone
registered only in the test instance, the settings window opened, sized and
photographed, clicks dispatched to the widget under a point, and the layout,
layer and thumbnail dumps. Pictures land in the driver's private folder and
never write through a link planted there."""
import base64
import json
import os
import re
import subprocess
import tempfile
import unittest

from twdriver import App
from waits import wait_for
from x11_renderer_check import png_pixels

WORD = "abcdefghijklmnopqrstuvwxyz"


def rect(text):
    """(x, y, w, h) of a "{{x, y}, {w, h}}" string."""
    return tuple(int(float(n)) for n in re.findall(r"-?[\d.]+", text))


def p256_point():
    """A fresh P-256 public key in X9.63 form (65 bytes), made by openssl."""
    with tempfile.TemporaryDirectory() as d:
        subprocess.run(["openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", f"{d}/k.pem"],
                       check=True, capture_output=True)
        der = subprocess.run(["openssl", "ec", "-in", f"{d}/k.pem", "-pubout", "-outform", "DER"], check=True,
                             capture_output=True).stdout
    return der[-65:]


def idle_lines(app, pane, lines):
    """Clears the pane and prints `lines`; waits until they and the prompt show."""
    app.call("type", id=pane, text="clear; printf '" + "\\n".join(lines) + "\\n'\r")
    return app.wait_screen(pane, lambda s: len(s) == len(lines) + 1 and s[:len(lines)] == lines,
                           what=f"{lines} and a prompt")


class SecondInstance(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = App.start(second=True)
        cls.pane = cls.app.first_pane()["id"]

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def call(self, cmd, **fields):
        return self.app.call(cmd, **fields)

    def test_checkpoint_round_trip_restores_screen_and_size(self):
        shown = idle_lines(self.app, self.pane, ["one", "two", "three"])
        size = self.call("history", id=self.pane)
        trip = wait_for(lambda: (lambda r: r if "before" in r else None)(
            self.call("checkpointRoundTrip", id=self.pane)), what="an idle checkpoint")
        self.assertEqual(trip["before"], shown)
        self.assertEqual((trip["cols"], trip["rows"]), (size["cols"], size["rows"]))
        self.assertGreater(trip["bytes"], 0)
        # Short lines read the same in the small view, so only the size tells
        # that the pane is back.
        def size_back():
            now = self.call("history", id=self.pane)
            return (now["cols"], now["rows"]) == (size["cols"], size["rows"])

        wait_for(size_back, what="the size as before the round trip")
        self.app.wait_screen(self.pane, lambda s: s == trip["before"], what="the screen as before the round trip")

    def test_checkpoint_refused_while_output_arrives(self):
        pane = self.call("newTab")["id"]
        self.app.wait_screen(pane, lambda s: any(s), what="a prompt")
        self.call("type", id=pane, text="yes\r")
        try:
            wait_for(lambda: self.call("checkpointRoundTrip", id=pane) == {"error": "idle E2E pane required"},
                     what="a refusal while yes prints")
        finally:
            self.call("type", id=pane, text="\x03")

    def test_remote_register(self):
        key = base64.b64encode(p256_point()).decode()
        self.assertEqual(self.call("remoteRegister", deviceId="probe-1", publicKey=key), {"registered": "probe-1"})
        with open(f"{self.app.root}/data/tarnwick/remote-devices.json", encoding="utf-8") as f:
            store = f.read()
        self.assertIn("probe-1", store)
        self.assertIn("E2E probe", store)
        # Again with another name: the same device, described anew.
        self.assertEqual(self.call("remoteRegister", deviceId="probe-1", publicKey=key, name="Renamed"),
                         {"registered": "probe-1"})
        with open(f"{self.app.root}/data/tarnwick/remote-devices.json", encoding="utf-8") as f:
            store = f.read()
        self.assertIn("Renamed", store)
        self.assertEqual(store.count("probe-1"), 1)

    def test_click_thumb_and_dumps(self):
        # A tab of its own, shown whatever the other tests left selected.
        self.pane = self.call("newTab")["id"]
        idle_lines(self.app, self.pane, [WORD] * 2)
        dump = self.call("viewdump", id=self.pane)
        self.assertEqual(set(dump), {"container", "screenFrame", "containerSuper", "inWindow", "subviews",
                                     "constraints", "viewFrame", "viewAmbiguous", "containerAmbiguous",
                                     "viewLentOut"})
        self.assertFalse(dump["viewLentOut"])
        header = next(s for s in dump["subviews"] if s["class"] == "PaneHeaderView")
        hx, hy, hw, hh = rect(header["frame"])

        once = self.call("click", id=self.pane, count=0)
        self.assertEqual(once["point"], "{%d, %d}" % (hx + 60, hy + hh // 2))
        self.assertTrue(once["ok"])
        self.assertIsNotNone(once["hit"])

        vx, vy, _, _ = rect(dump["viewFrame"])
        double = self.call("click", id=self.pane, x=vx + 20, y=vy + 6, count=2)
        self.assertEqual(double["hit"], "SuggestingTerminalView")
        wait_for(lambda: self.call("probe", id=self.pane)["selectedText"] == WORD, what="the word selected")

        # The header's close button, found by hit-testing its middle line.
        sx, sy, _, _ = rect(dump["screenFrame"])
        button_x = next((x for x in range(hx + hw - 1, hx + hw - 80, -1)
                         if self.call("hittest", id=self.pane, x=sx + x, y=sy + hy + hh // 2)["hit"] ==
                         "QToolButton"), None)
        self.assertIsNotNone(button_x)
        refused = self.call("click", id=self.pane, x=button_x, y=hy + hh // 2)
        self.assertEqual(refused, {"error": "hit is a control (QToolButton) — direct dispatch refused",
                                   "point": "{%d, %d}" % (button_x, hy + hh // 2)})
        self.assertIn(self.pane, [p["id"] for p in self.call("panes")["panes"]])

        self.assertEqual(self.call("redraw", id=self.pane, full=True), {"ok": True})
        self.assertEqual(self.call("heal", id=self.pane), {"viewFrame": dump["viewFrame"]})
        self.assertEqual(self.call("layerscan"), {"desyncs": [], "repaired": False})
        _, _, cw, ch = rect(dump["container"])
        layer = self.call("layerpng", id=self.pane)
        self.assertEqual((layer["w"], layer["h"]), (cw, ch))
        self.assertEqual(png_pixels(layer["path"])[:2], (cw, ch))
        self.assertEqual(self.call("bandshot"), {"error": "no band window"})

        idle_lines(self.app, self.pane, ["a", "b"])
        thumb = self.call("thumb", id=self.pane)
        self.assertEqual(thumb["contentRows"], 3)
        self.assertEqual(thumb["rows"], self.call("history", id=self.pane)["rows"])
        self.assertEqual(png_pixels(thumb["path"])[:2], (thumb["width"], thumb["height"]))

        self.assertTrue(self.call("lend", id=self.pane)["ok"])
        try:
            lent = self.call("viewdump", id=self.pane)
            self.assertTrue(lent["viewLentOut"])
            self.assertNotIn("SuggestingTerminalView", [s["class"] for s in lent["subviews"]])
            self.assertEqual(self.call("thumb", id=self.pane), {"error": "snapshot failed"})
        finally:
            self.call("return", id=self.pane)

    def test_record_and_play_back(self):
        pane = self.call("newTab")["id"]
        self.app.wait_screen(pane, lambda s: any(s), what="a prompt")
        started = self.call("record", id=pane)
        self.assertTrue(started["recording"])
        self.call("type", id=pane, text="echo recorded-$((6*7))\r")
        self.app.wait_screen(pane, lambda s: "recorded-42" in s, what="the echoed line")
        self.assertEqual(self.call("record", id=pane), {"recording": False, "path": started["path"]})
        played = self.call("playcast", path=started["path"])
        self.assertGreater(played["events"], 0)
        self.app.wait_screen(played["id"], lambda s: "recorded-42" in s, what="the played recording")


class NormalInstance(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = App.start(second=False)
        cls.pane = cls.app.first_pane()["id"]
        cls.private = os.path.dirname(cls.app.socket)

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def call(self, cmd, **fields):
        return self.app.call(cmd, **fields)

    def test_settings_window(self):
        self.assertEqual(self.call("openSettings", tab="suggest"), {"ok": True, "tab": "suggest"})
        wait_for(lambda: self.call("settingsView")["visible"], what="the settings window")
        x, y, w, h = self.call("settingsView")["frame"]
        self.call("openSettings", height=h + 40)
        self.assertEqual(self.call("settingsView")["frame"], [x, y, w, h + 40])
        self.call("openSettings", width=w + 100)
        self.assertEqual(self.call("settingsView")["frame"], [x, y, w, h + 40])

        shot = self.call("settingsshot")
        self.assertEqual(os.path.dirname(shot["path"]), self.private)
        width, height, rows = png_pixels(shot["path"])
        self.assertEqual((width, height), (shot["width"], shot["height"]))
        # The selected sidebar row is drawn in the accent colour.
        sidebar = {px for row in rows for px in row[:width // 3]}
        self.assertTrue(any(abs(r - 0x0A) < 12 and abs(g - 0x84) < 12 and abs(b - 0xFF) < 12 for r, g, b in sidebar))

    def test_pictures_never_write_through_links(self):
        self.call("openSettings", tab="suggest")
        victim = os.path.join(self.app.root, "home", "victim")
        for name, cmd in [("tarnwick-test-settings-suggest.png", "settingsshot"),
                          (f"tarnwick-test-thumb-{self.pane}.png", "thumb"),
                          (f"tarnwick-test-layer-{self.pane}.png", "layerpng"),
                          (f"tarnwick-test-windowshot-{self.pane}.png", "windowshot")]:
            with self.subTest(cmd=cmd):
                with open(victim, "w") as f:
                    f.write("keep")
                link = os.path.join(self.private, name)
                if os.path.lexists(link):
                    os.remove(link)
                os.symlink(victim, link)
                reply = self.call(cmd, id=self.pane)
                self.assertEqual(reply["path"], link)
                with open(victim) as f:
                    self.assertEqual(f.read(), "keep")
                self.assertFalse(os.path.islink(link))


class ErrorTexts(unittest.TestCase):
    """Every refusal of these commands, in the instance it depends on."""

    @classmethod
    def setUpClass(cls):
        cls.apps = {"second": App.start(second=True), "normal": App.start(second=False)}
        cls.panes = {k: app.first_pane()["id"] for k, app in cls.apps.items()}

    @classmethod
    def tearDownClass(cls):
        for app in cls.apps.values():
            app.stop()

    def test_error_texts(self):
        off_curve = base64.b64encode(b"\x04" + b"\x01" * 64).decode()
        short_key = base64.b64encode(p256_point()[:64]).decode()
        good_key = base64.b64encode(p256_point()).decode()
        pane = "$pane"
        missing_cast = os.path.join(tempfile.gettempdir(), "tw-e2e-no-such.cast")
        for instance, cmd, fields, error in [
            # Before any openSettings.
            ("normal", "settingsshot", {}, "settings window not open (openSettings first)"),
            ("normal", "openSettings", {"tab": "General"}, "unknown tab General"),
            ("normal", "checkpointRoundTrip", {"id": pane}, "idle E2E pane required"),
            ("second", "checkpointRoundTrip", {"id": "nope"}, "idle E2E pane required"),
            ("normal", "remoteRegister", {"deviceId": "d", "publicKey": good_key}, "second instance only"),
            ("second", "remoteRegister", {"publicKey": good_key}, "deviceId/publicKey required"),
            ("second", "remoteRegister", {"deviceId": "d", "publicKey": "not base64!"}, "deviceId/publicKey required"),
            ("second", "remoteRegister", {"deviceId": "d", "publicKey": off_curve}, "malformed public key"),
            ("second", "remoteRegister", {"deviceId": "d", "publicKey": short_key}, "malformed public key"),
            ("normal", "restoreTabs", {"tabs": []}, "restoreTabs is e2e-only"),
            ("second", "restoreTabs", {"tabs": [5]}, "bad tabs payload"),
            ("second", "keeperReconnect", {"id": pane}, "E2E keeper pane required"),
            ("second", "codexQuestionAnswer", {"id": pane, "request": {"requestId": "q"}},
             "second instance and valid request required"),
            ("normal", "codexQuestionResult", {"requestId": "q"}, "second instance only"),
            ("second", "codexImagePreview", {"id": pane}, "E2E id/threadID required"),
            ("second", "codexImagePreview", {"id": pane, "threadID": "t"}, "image context not found"),
            ("normal", "ringdump", {"id": "nope"}, "pane not found"),
            ("normal", "record", {"id": "nope"}, "pane not found"),
            ("normal", "playcast", {}, "path required"),
            ("normal", "playcast", {"path": missing_cast}, "cast unreadable / no window"),
            ("normal", "click", {"id": "nope"}, "pane not found or not in window"),
            ("normal", "hittest", {"x": 10}, "x,y (screen, AppKit) required"),
            ("normal", "chrome", {"fullscreen": True}, "second instance only"),
            ("normal", "setRenderer", {"value": "GPU"}, "value must be auto|gpu|cpu"),
            ("normal", "redraw", {"id": "nope"}, "pane not found"),
            ("normal", "heal", {}, "pane not found"),
            ("normal", "thumb", {"id": 3}, "pane not found"),
            ("normal", "layerpng", {"id": "nope"}, "pane not found"),
            ("normal", "viewdump", {"id": "nope"}, "pane not found"),
            ("normal", "windowshot", {"id": "nope"}, "pane/window not found"),
            ("normal", "bandshot", {}, "no band window"),
        ]:
            fields = {k: (self.panes[instance] if v == pane else v) for k, v in fields.items()}
            with self.subTest(instance=instance, cmd=cmd, fields=fields):
                self.assertEqual(self.apps[instance].call(cmd, **fields), {"error": error})
        # Refused registrations leave the store alone.
        for app in self.apps.values():
            self.assertFalse(os.path.exists(f"{app.root}/data/tarnwick/remote-devices.json"))
        self.assertEqual(self.apps["normal"].call("outage", agent="off"), {"ok": True, "outage": []})


if __name__ == "__main__":
    unittest.main()
