#!/usr/bin/env python3
"""Raw remote-dictation peers for tests, speaking the line protocol over plain sockets.

  fake_remote.py client PORT STEPS_JSON
      Connects to 127.0.0.1:PORT and runs the steps, then prints one JSON result per step (or only
      {"refused": true} when nothing listens there):
        ["send", text]            -> {"sent": n}         (text sent as UTF-8, as is)
        ["send_hex", hex]         -> {"sent": n}         (raw bytes)
        ["recv", ms]              -> {"line": text} | {"closed": true, "bytes": text} | {"timeout": true}
        ["expect_close", ms]      -> {"closed": true, "bytes": text} | {"timeout": true}
        ["flood", n]              -> {"sent": k}         (n bytes of "a" without a line feed; stops when refused)
        ["connections", n, ms]    -> {"closed": k}       (n more connections held open; k of them closed by the peer within ms)
        ["heartbeats", n, every_ms, stop_file, ready_file] -> {"accepted": a, "closed": k}
                                  (n more connections, each sending a heartbeat every every_ms for for_ms and
                                   reading its answers, until stop_file exists (two minutes at most); a of
                                   them got at least one answer, k were closed by the peer before the end;
                                   ready_file is created once all were connected)
        ["sleep", ms]             -> {}
        ["rss", pid]              -> {"kb": n}           (VmRSS of a process)

  fake_remote.py receiver MODE PORT_FILE [DEVICE_ID]
      Listens on 127.0.0.1, writes its port to PORT_FILE, serves connections in MODE until killed:
        silent            reads and never answers
        close_after_hello reads one line and closes
        wrong_sequence    acks the hello (as DEVICE_ID), then acks the text with sequence 2
        delivery_error    acks the hello, answers the text with delivery_error s/e/1 event_emit_failed "m"
        never_read        acks the hello, then never reads again
        pair_secret_empty answers a pairing request (as DEVICE_ID) with an empty shared secret
        pair_secret_long  the same with a 1025-byte secret
"""
import json
import os
import socket
import sys
import threading
import time


def read_line(sock, buffer, deadline):
    while b"\n" not in buffer:
        left = deadline - time.monotonic()
        if left <= 0:
            return None, buffer, "timeout"
        sock.settimeout(left)
        try:
            chunk = sock.recv(65536)
        except socket.timeout:
            return None, buffer, "timeout"
        except OSError:
            return None, buffer, "closed"
        if not chunk:
            return None, buffer, "closed"
        buffer += chunk
    line, _, rest = buffer.partition(b"\n")
    return line, rest, None


def run_client(port, steps):
    try:
        sock = socket.create_connection(("127.0.0.1", port), timeout=10)
    except ConnectionRefusedError:
        print(json.dumps({"refused": True}))
        return
    held = []
    buffer = b""
    results = []
    for step in steps:
        kind = step[0]
        if kind in ("send", "send_hex"):
            data = step[1].encode("utf-8") if kind == "send" else bytes.fromhex(step[1])
            try:
                sock.sendall(data)
                results.append({"sent": len(data)})
            except OSError as e:
                results.append({"error": str(e)})
        elif kind == "recv":
            line, buffer, why = read_line(sock, buffer, time.monotonic() + step[1] / 1000)
            if line is not None:
                results.append({"line": line.decode("utf-8", "replace")})
            elif why == "closed":
                results.append({"closed": True, "bytes": buffer.decode("utf-8", "replace")})
            else:
                results.append({"timeout": True})
        elif kind == "expect_close":
            deadline = time.monotonic() + step[1] / 1000
            got = buffer
            buffer = b""
            outcome = {"timeout": True}
            while time.monotonic() < deadline:
                sock.settimeout(max(0.01, deadline - time.monotonic()))
                try:
                    chunk = sock.recv(65536)
                except socket.timeout:
                    break
                except OSError:
                    outcome = {"closed": True}
                    break
                if not chunk:
                    outcome = {"closed": True}
                    break
                got += chunk
            if "closed" in outcome:
                outcome["bytes"] = got.decode("utf-8", "replace")
            results.append(outcome)
        elif kind == "flood":
            total = 0
            block = b"a" * 65536
            sock.settimeout(10)
            try:
                while total < step[1]:
                    n = min(len(block), step[1] - total)
                    sock.sendall(block[:n])
                    total += n
            except OSError:
                pass
            results.append({"sent": total})
        elif kind == "connections":
            extra = [socket.create_connection(("127.0.0.1", port), timeout=10) for _ in range(step[1])]
            held.extend(extra)
            deadline = time.monotonic() + step[2] / 1000
            closed = set()
            while time.monotonic() < deadline and len(closed) < len(extra):
                for i, s in enumerate(extra):
                    if i in closed:
                        continue
                    s.settimeout(0.02)
                    try:
                        if not s.recv(1):
                            closed.add(i)
                    except socket.timeout:
                        pass
                    except OSError:
                        closed.add(i)
            results.append({"closed": len(closed)})
        elif kind == "heartbeats":
            conns = []
            for _ in range(step[1]):
                try:
                    conns.append(socket.create_connection(("127.0.0.1", port), timeout=10))
                except OSError:
                    pass
            held.extend(conns)
            with open(step[4], "w"):
                pass
            line = (json.dumps({"type": "heartbeat", "session_id": "hb", "sent_at": "t"}) + "\n").encode()
            answered, closed = set(), set()
            end = time.monotonic() + 120
            while time.monotonic() < end and not os.path.exists(step[3]):
                for i, s in enumerate(conns):
                    if i in closed:
                        continue
                    try:
                        s.sendall(line)
                    except OSError:
                        closed.add(i)
                next_beat = min(end, time.monotonic() + step[2] / 1000)
                while time.monotonic() < next_beat:
                    for i, s in enumerate(conns):
                        if i in closed:
                            continue
                        s.settimeout(0.005)
                        try:
                            chunk = s.recv(65536)
                            if chunk:
                                answered.add(i)
                            else:
                                closed.add(i)
                        except socket.timeout:
                            pass
                        except OSError:
                            closed.add(i)
            # A close the peer made just before the stop is still counted.
            for i, s in enumerate(conns):
                if i in closed:
                    continue
                s.settimeout(0.2)
                try:
                    while True:
                        chunk = s.recv(65536)
                        if not chunk:
                            closed.add(i)
                            break
                        answered.add(i)
                except socket.timeout:
                    pass
                except OSError:
                    closed.add(i)
            results.append({"accepted": len(answered), "closed": len(closed)})
        elif kind == "sleep":
            time.sleep(step[1] / 1000)
            results.append({})
        elif kind == "rss":
            kb = 0
            with open("/proc/%d/status" % step[1]) as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        kb = int(line.split()[1])
            results.append({"kb": kb})
    for r in results:
        print(json.dumps(r))
    sys.stdout.flush()
    for s in held:
        s.close()
    sock.close()


def serve(conn, mode, device_id):
    buffer = b""
    far = lambda: time.monotonic() + 60

    def answer(obj):
        conn.sendall((json.dumps(obj, separators=(",", ":")) + "\n").encode("utf-8"))

    try:
        if mode == "silent":
            while conn.recv(65536):
                pass
            return
        line, buffer, _ = read_line(conn, buffer, far())
        if line is None:
            return
        if mode == "close_after_hello":
            return
        hello = json.loads(line)
        if mode.startswith("pair_secret_"):
            secret = "" if mode == "pair_secret_empty" else "x" * 1025
            answer({"type": "pairing_accept", "request_id": hello["request_id"], "receiver_device_id": device_id,
                    "receiver_device_name": "fake", "receiver_platform": "linux", "shared_secret": secret})
            time.sleep(1)
            return
        answer({"type": "session_ack", "session_id": hello["session_id"], "receiver_device_id": device_id})
        if mode == "never_read":
            time.sleep(60)
            return
        line, buffer, _ = read_line(conn, buffer, far())
        if line is None:
            return
        text = json.loads(line)
        if mode == "wrong_sequence":
            answer({"type": "delivery_ack", "session_id": text["session_id"], "event_id": text["event_id"],
                    "sequence": 2, "delivered_at": "2026-01-02T10:00:00+00:00"})
        elif mode == "delivery_error":
            answer({"type": "delivery_error", "session_id": "s", "event_id": "e", "sequence": 1,
                    "code": "event_emit_failed", "message": "m"})
        time.sleep(1)
    except OSError:
        pass
    finally:
        conn.close()


def run_receiver(mode, port_file, device_id):
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if mode == "never_read":
        # A small window: the sender's writes stop being taken soon.
        server.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    server.bind(("127.0.0.1", 0))
    server.listen(16)
    tmp = port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.getsockname()[1]))
    os.rename(tmp, port_file)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn, mode, device_id), daemon=True).start()


def main():
    if sys.argv[1] == "client":
        run_client(int(sys.argv[2]), json.loads(sys.argv[3]))
    else:
        run_receiver(sys.argv[2], sys.argv[3], sys.argv[4] if len(sys.argv) > 4 else "")


if __name__ == "__main__":
    main()
