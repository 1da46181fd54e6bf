#!/usr/bin/env python3
"""A loopback stand-in of the signaling relay, standard library only.

    python3 Tests/EndToEnd/relay_standin.py [--port N]

WebSocket "/v1/term/<sid>/ws?role=host|viewer" with "Authorization: Bearer
<secret>" (refused unless the sid derives from the secret), pairing one host
and one viewer per sid: a joining viewer is announced to the host with
"peer-joined", a leaving one with "peer-left"; "offer", "answer" and "ice"
are forwarded to the other side. POST "/v1/term/<sid>/turn-credentials"
answers with a loopback STUN list (or `turn_status`). A check in the same
process drives it through `say`, `close_host` and the `log` it keeps.
"""
import base64
import hashlib
import json
import socket
import struct
import threading

GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
ICE = {"iceServers": [{"urls": ["stun:127.0.0.1:3478"]}]}


def session_id(secret):
    return hashlib.sha256(("tw1:" + secret).encode()).hexdigest()[:32]


def frame(opcode, payload):
    n = len(payload)
    head = bytes([0x80 | opcode])
    if n < 126:
        head += bytes([n])
    elif n < 65536:
        head += bytes([126]) + struct.pack(">H", n)
    else:
        head += bytes([127]) + struct.pack(">Q", n)
    return head + payload


class Peer:
    def __init__(self, conn, role, sid):
        self.conn, self.role, self.sid = conn, role, sid
        self.lock = threading.Lock()
        self.open = True

    def send(self, message):
        data = frame(1, json.dumps(message, separators=(",", ":")).encode())
        with self.lock:
            try:
                self.conn.sendall(data)
            except OSError:
                self.open = False

    def close(self):
        with self.lock:
            try:
                self.conn.sendall(frame(8, struct.pack(">H", 1000)))
                self.conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            self.open = False


class Relay:
    def __init__(self, port=0):
        self.server = socket.create_server(("127.0.0.1", port))
        self.port = self.server.getsockname()[1]
        self.base = f"ws://127.0.0.1:{self.port}"
        self.turn_status = 200
        self.rooms = {}  # sid -> {"host": Peer, "viewer": Peer}
        self.log = []  # ("connect", role, path, authorization) / ("turn", sid, authorization) / ("msg", role, message)
        self.cond = threading.Condition()
        threading.Thread(target=self._accept, daemon=True).start()

    # For the check.
    def wait(self, predicate, timeout=30, what="relay event"):
        with self.cond:
            if not self.cond.wait_for(lambda: predicate(self.log), timeout):
                raise TimeoutError(what)
            return predicate(self.log)

    def entries(self, kind, role=None, type_=None):
        with self.cond:
            return [e for e in self.log if e[0] == kind and (role is None or e[1] == role)
                    and (type_ is None or (kind == "msg" and e[2].get("type") == type_))]

    def host(self, sid=None):
        with self.cond:
            for key, room in self.rooms.items():
                if (sid is None or key == sid) and room.get("host"):
                    return room["host"]
        return None

    def say(self, message):
        """Sends `message` to the host (of any room)."""
        self.host().send(message)

    def close_host(self):
        self.host().close()

    def _note(self, entry):
        with self.cond:
            self.log.append(entry)
            self.cond.notify_all()

    def _accept(self):
        while True:
            try:
                conn, _ = self.server.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn):
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = conn.recv(4096)
            if not chunk:
                return conn.close()
            head += chunk
        text, _, rest = head.partition(b"\r\n\r\n")
        lines = text.decode(errors="replace").split("\r\n")
        method, path = lines[0].split(" ")[:2]
        headers = {k.strip().lower(): v.strip() for k, _, v in (l.partition(":") for l in lines[1:])}
        auth = headers.get("authorization", "")
        parts = path.split("?")[0].split("/")
        sid = parts[3] if len(parts) > 3 else ""
        good = auth.startswith("Bearer ") and session_id(auth[7:]) == sid
        if method == "POST" and path.endswith("/turn-credentials"):
            self._note(("turn", sid, auth))
            status = self.turn_status if good else 401
            body = json.dumps(ICE).encode() if status == 200 else b"{}"
            conn.sendall(f"HTTP/1.1 {status} X\r\nContent-Type: application/json\r\nContent-Length: {len(body)}\r\n"
                         f"Connection: close\r\n\r\n".encode() + body)
            return conn.close()
        role = path.split("role=")[-1] if "role=" in path else ""
        self._note(("connect", role, path, auth))
        if not good or role not in ("host", "viewer") or "sec-websocket-key" not in headers:
            conn.sendall(b"HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            return conn.close()
        accept = base64.b64encode(hashlib.sha1(headers["sec-websocket-key"].encode() + GUID).digest()).decode()
        conn.sendall(("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      f"Sec-WebSocket-Accept: {accept}\r\n\r\n").encode())
        peer = Peer(conn, role, sid)
        with self.cond:
            room = self.rooms.setdefault(sid, {})
            other = room.get("host" if role == "viewer" else "viewer")
            room[role] = peer
        if role == "viewer" and other:
            other.send({"type": "peer-joined", "role": "viewer"})
            peer.send({"type": "peer-joined", "role": "host"})
        try:
            self._read(peer, rest)
        finally:
            with self.cond:
                current = self.rooms.get(sid, {}).get(role) is peer
                if current:
                    del self.rooms[sid][role]
                other = self.rooms.get(sid, {}).get("host" if role == "viewer" else "viewer")
            self._note(("gone", role))
            # A peer already replaced by a newer one leaves nobody's session.
            if other and current:
                other.send({"type": "peer-left", "role": role})
            conn.close()

    def _read(self, peer, buffered):
        conn = peer.conn
        buf = bytearray(buffered)

        def need(n):
            while len(buf) < n:
                chunk = conn.recv(65536)
                if not chunk:
                    raise ConnectionError
                buf.extend(chunk)

        try:
            while True:
                need(2)
                opcode, n, masked = buf[0] & 0x0F, buf[1] & 0x7F, buf[1] & 0x80
                at = 2
                if n == 126:
                    need(4)
                    n, at = struct.unpack(">H", bytes(buf[2:4]))[0], 4
                elif n == 127:
                    need(10)
                    n, at = struct.unpack(">Q", bytes(buf[2:10]))[0], 10
                mask_len = 4 if masked else 0
                need(at + mask_len + n)
                mask = buf[at:at + mask_len]
                payload = bytes(buf[at + mask_len:at + mask_len + n])
                if masked:
                    payload = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
                del buf[:at + mask_len + n]
                if opcode == 8:
                    return
                if opcode == 9:
                    with peer.lock:
                        conn.sendall(frame(10, payload))
                    continue
                if opcode != 1:
                    continue
                message = json.loads(payload)
                self._note(("msg", peer.role, message))
                if message.get("type") in ("offer", "answer", "ice"):
                    with self.cond:
                        other = self.rooms.get(peer.sid, {}).get("host" if peer.role == "viewer" else "viewer")
                    if other:
                        other.send(message)
        except (ConnectionError, OSError, ValueError):
            return


if __name__ == "__main__":
    import argparse
    import time
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    relay = Relay(parser.parse_args().port)
    print(relay.base, flush=True)
    while True:
        time.sleep(3600)
