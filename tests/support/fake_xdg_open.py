#!/usr/bin/env python3
"""A stand-in for xdg-open that behaves like a browser, for the sign-in tests: put on PATH as
"xdg-open". It appends {"argv": [...], "env": {...}} to $FAKE_BROWSER_DIR/opened.jsonl, then
follows redirects from its argument (plain HTTP/1.1 GETs) until it reaches a loopback "/callback",
where it first runs the steps listed in $FAKE_BROWSER_DIR/plan.json ({"before": [...]}, optional):
    "empty"        connect and close without a byte
    "favicon"      GET /favicon.ico
    "wrong_state"  the callback with its state replaced
    "no_refresh"   the callback without refreshToken
then requests the callback itself. Every step's raw answer (or "refused") goes to $FAKE_BROWSER_DIR/steps.jsonl as {"step", "answer"}; it ends
with a line {"step": "done"}. Each socket operation has a 10 s time-out.
"""
import json
import os
import socket
import sys
import urllib.parse

DIR = os.environ.get("FAKE_BROWSER_DIR", "/tmp")


def record(path, entry):
    with open(os.path.join(DIR, path), "a") as f:
        f.write(json.dumps(entry) + "\n")


def raw_get(host, port, target):
    try:
        s = socket.create_connection((host, port), timeout=10)
    except OSError:
        return "refused"
    with s:
        s.sendall(("GET " + target + " HTTP/1.1\r\nHost: " + host + ":" + str(port) +
                   "\r\nUser-Agent: fake-browser\r\nConnection: close\r\n\r\n").encode())
        data = b""
        try:
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
        except OSError:
            pass
    return data.decode("utf-8", "replace")


def location_of(answer):
    head = answer.split("\r\n\r\n", 1)[0].split("\r\n")
    if not head or len(head[0].split()) < 2 or not head[0].split()[1].startswith("3"):
        return None
    for line in head[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() == "location":
            return value.strip()
    return None


def with_query(target, change):
    path, _, query = target.partition("?")
    pairs = change(urllib.parse.parse_qsl(query, keep_blank_values=True))
    return path + "?" + urllib.parse.urlencode(pairs)


def main():
    record("opened.jsonl", {"argv": sys.argv, "env": dict(os.environ)})
    plan = {}
    if os.path.exists(os.path.join(DIR, "plan.json")):
        with open(os.path.join(DIR, "plan.json")) as f:
            plan = json.load(f)
    url = sys.argv[1] if len(sys.argv) > 1 else ""
    for _ in range(10):
        parts = urllib.parse.urlsplit(url)
        if parts.scheme != "http":
            record("steps.jsonl", {"step": "unsupported", "answer": url})
            break
        host, port = parts.hostname, parts.port or 80
        target = url[len(parts.scheme) + 3 + len(parts.netloc):] or "/"
        if host == "127.0.0.1" and parts.path == "/callback":
            for step in plan.get("before", []):
                if step == "empty":
                    try:
                        socket.create_connection((host, port), timeout=10).close()
                        answer = ""
                    except OSError:
                        answer = "refused"
                elif step == "favicon":
                    answer = raw_get(host, port, "/favicon.ico")
                elif step == "wrong_state":
                    answer = raw_get(host, port, with_query(
                        target, lambda q: [(k, "wrong" if k == "state" else v) for k, v in q]))
                elif step == "no_refresh":
                    answer = raw_get(host, port, with_query(target, lambda q: [(k, v) for k, v in q if k != "refreshToken"]))
                record("steps.jsonl", {"step": step, "answer": answer})
            record("steps.jsonl", {"step": "callback", "answer": raw_get(host, port, target)})
            break
        answer = raw_get(host, port, target)
        nxt = location_of(answer)
        if nxt is None:
            record("steps.jsonl", {"step": "page", "answer": answer})
            break
        url = urllib.parse.urljoin(url, nxt)
    record("steps.jsonl", {"step": "done"})


main()
