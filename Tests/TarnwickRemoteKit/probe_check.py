#!/usr/bin/env python3
"""Checks remote-kit-probe from outside: known answers computed here with
hashlib, hmac and cryptography, the pairing and message rules, and the relay
client and TURN fetch against loopback stand-ins written with the standard
library. Usage: probe_check.py PATH/TO/remote-kit-probe"""

import base64
import hashlib
import hmac
import http.server
import json
import socket
import struct
import subprocess
import sys
import threading

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.asymmetric.utils import decode_dss_signature

PROBE = sys.argv[1]
SECRET = "0123456789abcdef0123456789abcdef"
failures = []


def run(*args, timeout=30):
    done = subprocess.run([PROBE, *args], capture_output=True, text=True, timeout=timeout)
    return done.returncode, done.stdout.rstrip("\n")


def check(name, got, expected):
    if got != expected:
        failures.append(f"{name}: got {got!r}, expected {expected!r}")


def sid(secret):
    return hashlib.sha256(("tw1:" + secret).encode()).hexdigest()[:32]


def check_crypto():
    check("sid", run("sid", SECRET), (0, sid(SECRET)))
    check("sid of odd text", run("sid", "Mäc|x"), (0, sid("Mäc|x")))

    key = ec.generate_private_key(ec.SECP256R1())
    pub = key.public_key().public_bytes(serialization.Encoding.X962, serialization.PublicFormat.UncompressedPoint)
    device = {"deviceId": "dev-1", "publicKey": base64.b64encode(pub).decode(), "name": "Phone", "model": "X"}
    message = "register|hn|vn|dev-1|" + pub.hex()
    proof = hmac.new(SECRET.encode(), message.encode(), hashlib.sha256).hexdigest()
    check("proof", run("proof", "--secret", SECRET, "--host-nonce", "hn", "--viewer-nonce", "vn",
                       "--device", json.dumps(device)), (0, proof))

    session = sid(SECRET)
    auth = f"auth|hn|vn|{session}"
    der = key.sign(auth.encode(), ec.ECDSA(hashes.SHA256()))
    r, s = decode_dss_signature(der)
    raw = r.to_bytes(32, "big") + s.to_bytes(32, "big")
    b64 = lambda b: base64.b64encode(b).decode()
    cases = [
        ("raw signature", raw, auth, pub, "true"),
        ("DER signature", der, auth, pub, "false"),
        ("63 bytes", raw[:63], auth, pub, "false"),
        ("65 bytes", raw + b"\0", auth, pub, "false"),
        ("hostAuth message", raw, f"hostAuth|hn|vn|{session}", pub, "false"),
        ("key off the curve", raw, auth, pub[:64] + bytes([pub[64] ^ 1]), "false"),
    ]
    for name, sig, text, pk, expected in cases:
        check("verify " + name, run("verify", "--signature", b64(sig), "--message", text, "--key", b64(pk)),
              (0, expected))


def check_pairing():
    default = "wss://relay.example"
    code = run("code", "--secret", SECRET, "--name", "Mäc 日本")[1]
    plain = json.dumps({"s": SECRET, "u": default, "v": 1}, separators=(",", ":"))
    cases = [
        ("named code", f"  {code}\n", json.dumps({"n": "Mäc 日本", "s": SECRET, "u": default, "v": 1},
                                                 separators=(",", ":"), ensure_ascii=False)),
        ("lower-case prefix", "tw1." + SECRET, None),
        ("only dots", "TW1...", None),
        ("dots before the secret", "TW1.." + SECRET, plain),
        ("name not base64url", "TW1." + SECRET + ".a.b", plain),
        ("31 characters", "TW1." + SECRET[1:], None),
        ("33 characters", "TW1." + SECRET + "0", None),
        ("upper-case digit", "TW1." + SECRET[1:] + "A", None),
        ("JSON 31 characters", json.dumps({"v": 1, "u": "u", "s": SECRET[1:]}), None),
        ("JSON upper-case digit", json.dumps({"v": 1, "u": "u", "s": SECRET.upper()}), None),
        ("JSON v 2", json.dumps({"v": 2, "u": "u", "s": SECRET}),
         json.dumps({"s": SECRET, "u": "u", "v": 2}, separators=(",", ":"))),
        ("JSON without u", json.dumps({"v": 1, "s": SECRET}), None),
        ("JSON n null", json.dumps({"v": 1, "u": "u", "s": SECRET, "n": None}),
         json.dumps({"s": SECRET, "u": "u", "v": 1}, separators=(",", ":"))),
    ]
    for name, text, expected in cases:
        check("parse " + name, run("parse", text, "--default-url", default),
              (0, expected) if expected is not None else (1, "invalid"))


def check_messages():
    pane = '{"kind":"panes","panes":[%s]}'
    cases = [
        ("host", pane % '{"id":"a","title":"t","unread":false}',
         pane % '{"id":"a","title":"t","icon":"terminal","agentActivity":"inactive",'
                '"agentPresentationRevision":0,"agentPresentationObservedAt":0.0,"unread":false}'),
        ("host", pane % '{"id":"a","title":"t","unread":true,"agent":"codex"}',
         pane % '{"id":"a","title":"t","agent":"codex","icon":"agent","agentActivity":"logo",'
                '"agentPresentationRevision":0,"agentPresentationObservedAt":0.0,"unread":true}'),
        ("host", pane % '{"id":"a","title":"t"}', None),
        ("viewer", '{"kind":"detach","paneId":"p"}', '{"kind":"detach"}'),
        ("input", '{"kind":"key","key":"PageUp","modifiers":0}', None),
        ("input", '{"kind":"key","key":"f13","modifiers":0}', None),
        ("input", '{"kind":"key","key":"pageUp"}', None),
        ("input", '{"kind":"key","key":"pageUp","modifiers":5}', '{"kind":"key","key":"pageUp","modifiers":5}'),
        ("signal", '{"type":"ice","candidate":"c"}',
         '{"type":"ice","candidate":"c","sdpMid":null,"sdpMLineIndex":null}'),
        ("signal", '{"type":"ice","candidate":"c","sdpMLineIndex":2147483648}', None),
        ("signal", '{"type":"ice","candidate":"c","sdpMLineIndex":-1}',
         '{"type":"ice","candidate":"c","sdpMid":null,"sdpMLineIndex":-1}'),
        ("frame", '{"kind":"pending_approval"}', None),
        ("frame", '{"kind":"denied","reason":"unavailable"}', '{"kind":"denied","reason":"unavailable"}'),
        ("device", '{"deviceId":"d","publicKey":"AQID","name":"n","model":"m","x":1}',
         '{"deviceId":"d","publicKey":"AQID","name":"n","model":"m"}'),
        ("registered", '{"descriptor":{"deviceId":"d","publicKey":"AQID","name":"n","model":"m"},"registeredAt":5}',
         None),
        ("payload", json.dumps({"u": "WSS://h/", "v": 1, "s": SECRET}),
         json.dumps({"s": SECRET, "u": "WSS://h/", "v": 1}, separators=(",", ":"))),
    ]
    for family, text, expected in cases:
        check(f"decode {family} {text}", run("decode", family, text),
              (0, expected) if expected is not None else (1, "error"))


# --- relay stand-in: a WebSocket server from the standard library ---------

GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def ws_frame(opcode, payload):
    head = bytes([0x80 | opcode])
    if len(payload) < 126:
        head += bytes([len(payload)])
    else:
        head += bytes([126]) + struct.pack(">H", len(payload))
    return head + payload


def read_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def read_client_frame(conn):
    b0, b1 = read_exact(conn, 2)
    length = b1 & 0x7F
    if length == 126:
        length = struct.unpack(">H", read_exact(conn, 2))[0]
    elif length == 127:
        length = struct.unpack(">Q", read_exact(conn, 8))[0]
    mask = read_exact(conn, 4)
    payload = bytes(b ^ mask[i % 4] for i, b in enumerate(read_exact(conn, length)))
    return b0 & 0x0F, payload


class RelayStandIn:
    def __init__(self, status=101, frames=()):
        self.status, self.frames = status, frames
        self.headers, self.received = {}, []
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(1)
        self.port = self.sock.getsockname()[1]
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        conn, _ = self.sock.accept()
        with conn:
            head = b""
            while b"\r\n\r\n" not in head:
                head += conn.recv(4096)
            for line in head.decode().split("\r\n")[1:]:
                if ": " in line:
                    name, value = line.split(": ", 1)
                    self.headers[name.lower()] = value
            if self.status != 101:
                conn.sendall(f"HTTP/1.1 {self.status} Unauthorized\r\nContent-Length: 0\r\n\r\n".encode())
                return
            accept = base64.b64encode(hashlib.sha1(self.headers["sec-websocket-key"].encode() + GUID).digest())
            conn.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                         b"Sec-WebSocket-Accept: " + accept + b"\r\n\r\n")
            for frame in self.frames:
                conn.sendall(ws_frame(0x1, frame.encode()))
            try:
                while True:
                    opcode, payload = read_client_frame(conn)
                    if opcode == 0x8:
                        conn.sendall(ws_frame(0x8, payload[:2]))
                        return
                    if opcode == 0x1:
                        self.received.append(payload.decode())
            except EOFError:
                return


def signal_lines(relay, *extra):
    url = f"ws://127.0.0.1:{relay.port}/v1/term/{sid(SECRET)}/ws?role=host"
    code, out = run("signal", url, "--secret", SECRET, *extra)
    return code, [json.loads(line) for line in out.splitlines()]


def check_signal():
    unparsable = '{"type":"bye"}'
    relay = RelayStandIn(frames=['{"type":"peer-joined","role":"viewer"}', unparsable, '{"type":"waiting"}'])
    send = '{"type":"offer","sdp":"v=0"}'
    code, lines = signal_lines(relay, "--send", send, "--for", "1.5")
    check("signal exit", code, 0)
    check("signal bearer", relay.headers.get("authorization"), "Bearer " + SECRET)
    events = [l for l in lines if "event" in l]
    check("signal events", events, [
        {"event": "connected"},
        {"event": "message", "message": {"type": "peer-joined", "role": "viewer"}},
        {"event": "message", "message": {"type": "waiting"}},
        {"event": "closed", "reason": "closed by caller"},
    ])
    logs = [l["log"] for l in lines if "log" in l]
    check("signal unparsable log", [l for l in logs if "unparsable" in l],
          [f"signaling: unparsable message ({len(unparsable.encode())} bytes)"])
    check("signal finished once", len([l for l in logs if l.startswith("signaling: finished \u2014 ")]), 1)
    check("signal sent", relay.received, [send])

    refused = RelayStandIn(status=401)
    code, lines = signal_lines(refused, "--for", "10")
    events = [l for l in lines if "event" in l]
    check("refused: only closed", [e["event"] for e in events], ["closed"])
    reason = events[-1].get("reason", "") if events else ""
    check("refused reason", (reason.startswith("failed to open: "), "http=401" in reason), (True, True))

    closed_port = socket.socket()
    closed_port.bind(("127.0.0.1", 0))
    port = closed_port.getsockname()[1]
    closed_port.close()
    code, out = run("signal", f"ws://127.0.0.1:{port}/x", "--secret", SECRET, "--for", "10")
    events = [json.loads(l) for l in out.splitlines() if '"event"' in l]
    check("unreachable: one closed with the error", [(e["event"], e["reason"].startswith("failed to open: error="))
                                                     for e in events], [("closed", True)])


# --- TURN stand-in: http.server --------------------------------------------

def turn_server(status, body, seen):
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            seen.append((self.path, self.headers.get("Authorization")))
            data = body.encode()
            self.send_response(status)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def log_message(self, *args):
            pass

    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def check_turn():
    stun = [{"urls": ["stun:stun.l.google.com:19302"]}]
    one = '{"iceServers":[{"urls":"turn:t:3478","username":"u","credential":"c"}]}'
    cases = [
        ("single urls string", 200, one, [{"urls": ["turn:t:3478"], "username": "u", "credential": "c"}]),
        ("empty list", 200, '{"iceServers":[]}', stun),
        ("401", 401, one, stun),
        ("500", 500, one, stun),
        ("not JSON", 200, "nope", stun),
    ]
    for name, status, body, expected in cases:
        seen = []
        server = turn_server(status, body, seen)
        payload = json.dumps({"v": 1, "u": f"ws://127.0.0.1:{server.server_port}", "s": SECRET})
        code, out = run("turn", payload, "--timeout", "5")
        server.shutdown()
        check("turn " + name, (code, json.loads(out) if out else None), (0, expected))
        check("turn request " + name, seen, [(f"/v1/term/{sid(SECRET)}/turn-credentials", "Bearer " + SECRET)])


for part in (check_crypto, check_pairing, check_messages, check_signal, check_turn):
    part()
for f in failures:
    print("FAIL", f)
print("probe_check:", "ok" if not failures else f"{len(failures)} failures")
sys.exit(1 if failures else 0)
