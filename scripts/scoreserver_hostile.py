#!/usr/bin/env python3
"""Starts a score server program, sends it batches of hostile requests and
prints its resident memory and the time of each batch.

    scripts/scoreserver_hostile.py SCORESERVER [--requests N] [--batch B]
                                   [--clients K] [--slow S] [--seed X]

Starts SCORESERVER (a built scoreserver program) on a free port of 127.0.0.1
and sends N requests in batches of B, each batch from K clients at once, in
turn: a request head over the 8 KB bound, garbage bytes with no request line,
a GET of an unknown target of up to 8 KB (with control bytes in it), and a bad
submission. Each batch also has S slow clients that send their head a few bytes
at a time, half of them never finishing it (the server's read time-out ends
them). Prints a line per batch: requests sent, the server's VmRSS and VmHWM
from /proc, the batch's seconds and the server's CPU time in it (which the
load of the machine changes less); then the statuses counted, the server's
log lines and whether any control byte reached its log raw. Exits 1 when a request
over the bound was not answered 431, when the log holds a raw control byte, or
when the server ends early. Not part of the tests: it takes minutes.
"""
import argparse
import os
import random
import re
import socket
import subprocess
import sys
import threading
import time


def memory_kib(pid):
    out = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key = line.split(":")[0]
            if key in ("VmRSS", "VmHWM", "Threads"):
                out[key] = int(line.split()[1])
    return out


def cpu_seconds(pid):
    """The process's user and system time, from /proc/PID/stat."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def read_status(s):
    data = b""
    try:
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    except OSError as e:
        return f"error {e.__class__.__name__}" if not data else data.split(b"\r\n")[0].decode(errors="replace")
    return data.split(b"\r\n")[0].decode(errors="replace") if data else "closed without a reply"


def hostile_head(kind, rng):
    if kind == 0:  # over the bound, no blank line within 8 KB
        return b"GET /" + b"o" * rng.randint(8200, 12000) + b" HTTP/1.1\r\n\r\n", "431"
    if kind == 1:  # garbage: no request line at all
        return bytes(rng.getrandbits(8) for _ in range(rng.randint(1, 2000))) + b"\r\n\r\n", None
    if kind == 2:  # an unknown target up to the bound, control bytes in it
        body = "".join(rng.choice("abc/\x1b]0;\x07\x9b\x01\x7f") for _ in range(rng.randint(1, 8100)))
        return b"GET /" + body.encode("latin-1") + b" HTTP/1.1\r\n\r\n", None
    return b"GET /corvan/ohs/?data=" + b"0" * 64 + b" HTTP/1.1\r\n\r\n", "400"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("server")
    parser.add_argument("--requests", type=int, default=20000)
    parser.add_argument("--batch", type=int, default=5000)
    parser.add_argument("--clients", type=int, default=4)
    parser.add_argument("--slow", type=int, default=40)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()

    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    server = subprocess.Popen([args.server, "--port", str(port)], stdout=subprocess.PIPE)
    first = server.stdout.readline()
    if b"listening" not in first:
        sys.exit("the server did not start: " + first.decode(errors="replace"))
    log = {"lines": 0, "raw_control": 0, "over_bound": 0}

    def read_log():
        for line in server.stdout:
            log["lines"] += 1
            if re.search(rb"[\x00-\x09\x0b-\x1f\x7f]", line):
                log["raw_control"] += 1
            if b"request head over 8192 bytes" in line:
                log["over_bound"] += 1

    reader = threading.Thread(target=read_log, daemon=True)
    reader.start()

    statuses = {}
    wrong = []
    lock = threading.Lock()

    def count(status, expect):
        with lock:
            statuses[status] = statuses.get(status, 0) + 1
            if expect and not status.startswith("HTTP/1.1 " + expect):
                wrong.append((expect, status))

    def client(seed, kinds):
        rng = random.Random(seed)
        for kind in kinds:
            head, expect = hostile_head(kind, rng)
            with socket.create_connection(("127.0.0.1", port)) as s:
                s.settimeout(30)
                try:
                    s.sendall(head)
                    s.shutdown(socket.SHUT_WR)
                except OSError:
                    pass
                count(read_status(s), expect)

    def slow_client(seed):
        rng = random.Random(seed)
        head = b"GET /slow" + b"s" * rng.randint(1, 200) + b" HTTP/1.1\r\n\r\n"
        finish = seed % 2 == 0
        with socket.create_connection(("127.0.0.1", port)) as s:
            s.settimeout(30)
            cut = head if finish else head[: len(head) // 2]
            try:
                for i in range(0, len(cut), 16):
                    s.sendall(cut[i : i + 16])
                    time.sleep(0.05)
            except OSError:
                pass
            count(read_status(s) + (" (slow)" if finish else " (slow, unfinished)"), None)

    def batch(index, size):
        fast = size - args.slow
        threads = []
        share = fast // args.clients
        for c in range(args.clients):
            n = share + (fast - share * args.clients if c == 0 else 0)
            kinds = [(index * size + c * share + k) % 4 for k in range(n)]
            threads.append(threading.Thread(target=client, args=(args.seed * 1000003 + index * 97 + c, kinds)))
        for k in range(args.slow):
            threads.append(threading.Thread(target=slow_client, args=(index * args.slow + k,)))
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        return size

    spent = [cpu_seconds(server.pid)]

    def row(sent, seconds):
        m = memory_kib(server.pid)
        cpu = cpu_seconds(server.pid)
        took = "" if seconds is None else f"{seconds:7.1f} s, server CPU {cpu - spent[0]:5.1f} s"
        spent[0] = cpu
        print(
            f"{sent:6d} requests  VmRSS {m.get('VmRSS', -1):7d} KiB  VmHWM {m.get('VmHWM', -1):7d} KiB"
            f"  threads {m.get('Threads', -1):3d}  {took}",
            flush=True,
        )

    row(0, None)
    sent = 0
    index = 0
    while sent < args.requests and server.poll() is None:
        began = time.monotonic()
        sent += batch(index, min(args.batch, args.requests - sent))
        index += 1
        row(sent, time.monotonic() - began)
    alive = server.poll() is None
    server.terminate()
    server.wait()
    reader.join(timeout=10)
    for status, n in sorted(statuses.items()):
        print(f"  {n:6d}  {status}")
    print(
        f"server log: {log['lines']} lines, {log['over_bound']} naming a head over the bound, "
        f"{log['raw_control']} with a raw control byte"
    )
    failures = []
    if not alive:
        failures.append("the server ended before the last batch")
    if wrong:
        failures.append(f"{len(wrong)} requests answered otherwise than expected, e.g. {wrong[0]}")
    if log["raw_control"]:
        failures.append("a control byte reached the log raw")
    for f in failures:
        print("FAILED: " + f)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
