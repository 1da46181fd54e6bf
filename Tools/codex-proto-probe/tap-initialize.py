#!/usr/bin/env python3
"""Taps an initialize/initialized exchange with a Codex app-server.

usage: tap-initialize.py unix:PATH|ws:PORT OUTPREFIX [HEADER-LINE...]

Connects (unix socket: GET /rpc; TCP on 127.0.0.1: GET /), sends the
handshake with any extra header lines, an "initialize" request and the
"initialized" notification as masked text frames, and writes the bytes of
each direction to OUTPREFIX-client.ws and OUTPREFIX-server.ws, for
`codex-proto-probe scan`. Prints the server's reply head.
"""
import base64, json, os, socket, struct, sys


def frame(text):
    payload = text.encode()
    mask = os.urandom(4)
    head = bytes([0x81])
    n = len(payload)
    if n < 126:
        head += bytes([0x80 | n])
    elif n < 65536:
        head += bytes([0xFE]) + struct.pack(">H", n)
    else:
        head += bytes([0xFF]) + struct.pack(">Q", n)
    return head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload))


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    target, prefix, extra = sys.argv[1], sys.argv[2], sys.argv[3:]
    if target.startswith("unix:"):
        sock = socket.socket(socket.AF_UNIX)
        sock.connect(target[5:])
        path, host = "/rpc", "localhost"
    else:
        port = int(target.split(":", 1)[1])
        sock = socket.create_connection(("127.0.0.1", port))
        path, host = "/", "127.0.0.1:%d" % port
    key = base64.b64encode(os.urandom(16)).decode()
    lines = ["GET %s HTTP/1.1" % path, "Host: " + host, "Upgrade: websocket", "Connection: Upgrade",
             "Sec-WebSocket-Key: " + key, "Sec-WebSocket-Version: 13"] + extra
    sent = bytearray(("\r\n".join(lines) + "\r\n\r\n").encode())
    got = bytearray()
    sock.sendall(sent)

    def drain(first_wait):
        sock.settimeout(first_wait)
        try:
            while True:
                data = sock.recv(65536)
                if not data:
                    return
                got.extend(data)
                sock.settimeout(0.5)
        except socket.timeout:
            pass

    drain(3.0)
    print(got[: got.find(b"\r\n\r\n")].decode(errors="replace"))
    messages = [{"id": 1, "method": "initialize", "params": {"clientInfo": {"name": "tarnwick_probe", "title": None, "version": "0.1.0"}}},
                {"method": "initialized"}]
    for message in messages:
        data = frame(json.dumps(message))
        sent.extend(data)
        sock.sendall(data)
        drain(3.0)
    open(prefix + "-client.ws", "wb").write(sent)
    open(prefix + "-server.ws", "wb").write(got)


if __name__ == "__main__":
    main()
