#!/usr/bin/env python3
"""A scripted HTTP/1.1 server on 127.0.0.1 for the tests of the program's outgoing requests.

    fake_http.py ROUTES_JSON PORT_FILE LOG_FILE

ROUTES_JSON maps a path (query ignored) or "*" to a list of answers, used in turn (the last one
repeats), or to one answer. An answer is an object:
    status (200), headers ({} or a list of [name, value]), body (text) or body_b64,
    delay_ms (wait before the head), stall (never answer; the connection stays open),
    drop (close the connection without answering), pieces ([[delay_ms, text], ...]: body sent in
    timed pieces with a Content-Length of their sum), stall_after_head (send the head and a
    Content-Length, then nothing), lognormal ([mu, sigma] in ms: a random delay before the head),
    random_delay ([[weight, min_ms, max_ms], ...]: a band picked by weight, then a uniform delay in it).
Every request is appended to LOG_FILE as one JSON line: conn (connection number), method, path,
headers ([name, value] in the order sent), body_b64, arrived (seconds since start, float).
The port is written to PORT_FILE once the server listens. It ends when it gets SIGTERM.
"""
import base64
import json
import random
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROUTES = json.load(open(sys.argv[1]))
PORT_FILE = sys.argv[2]
LOG = open(sys.argv[3], "a", buffering=1)
LOCK = threading.Lock()
COUNTERS = {}
CONNECTIONS = [0]
START = time.monotonic()


def next_answer(path):
    key = path if path in ROUTES else "*"
    answers = ROUTES.get(key)
    if not answers:
        return {"status": 404, "body": "no route"}
    if isinstance(answers, dict):
        answers = [answers]
    with LOCK:
        i = COUNTERS.get(key, 0)
        COUNTERS[key] = i + 1
    return answers[min(i, len(answers) - 1)]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        super().setup()
        # The head and the body go out in separate writes; without this, Nagle's algorithm and the
        # client's delayed ACK hold the body back by 40 ms.
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        with LOCK:
            CONNECTIONS[0] += 1
            self.conn = CONNECTIONS[0]

    def log_message(self, *args):
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        path = self.path.split("?")[0]
        with LOCK:
            LOG.write(json.dumps({
                "conn": self.conn, "method": self.command, "path": self.path,
                "headers": [[k, v] for k, v in self.headers.items()],
                "body_b64": base64.b64encode(body).decode(),
                "arrived": time.monotonic() - START,
            }) + "\n")
        a = next_answer(path)
        if "lognormal" in a:
            mu, sigma = a["lognormal"]
            time.sleep(random.lognormvariate(mu, sigma) / 1000.0)
        if "random_delay" in a:
            bands = a["random_delay"]
            w, lo, hi = random.choices(bands, weights=[b[0] for b in bands])[0]
            time.sleep(random.uniform(lo, hi) / 1000.0)
        if a.get("delay_ms"):
            time.sleep(a["delay_ms"] / 1000.0)
        if a.get("stall"):
            time.sleep(3600)
            return
        if a.get("drop"):
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return
        if "body_b64" in a:
            payload = base64.b64decode(a["body_b64"])
        else:
            payload = a.get("body", "").encode()
        pieces = [(d, t.encode()) for d, t in a.get("pieces", [])]
        if pieces:
            payload = b"".join(p for _, p in pieces)
        self.send_response(a.get("status", 200))
        headers = a.get("headers", {})
        items = headers.items() if isinstance(headers, dict) else headers
        names = set()
        for k, v in items:
            self.send_header(k, v)
            names.add(k.lower())
        if "content-length" not in names:
            length = a.get("announce_length", len(payload))
            self.send_header("Content-Length", str(length))
        self.end_headers()
        if a.get("stall_after_head"):
            self.wfile.flush()
            time.sleep(3600)
            return
        if self.command == "HEAD":
            return
        if pieces:
            for d, p in pieces:
                time.sleep(d / 1000.0)
                self.wfile.write(p)
                self.wfile.flush()
        else:
            self.wfile.write(payload)

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = do_OPTIONS = handle_any


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass  # a client that hung up early (cancelled, timed out) is part of the tests


server = Server(("127.0.0.1", 0), Handler)
with open(PORT_FILE + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
import os
os.rename(PORT_FILE + ".tmp", PORT_FILE)
server.serve_forever()
