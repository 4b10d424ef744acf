#!/usr/bin/env python3
"""Sends the score server many refused requests and prints its resident memory.

    hostile_requests.py SCORESERVER [--requests N] [--clients K]

Starts the server program on a free port, sends N requests (each a refused
one: an unknown path of about 8 KB, a head over the bound, or a bad submission)
from K clients at once, and prints the server's resident memory after a first
thousand requests and at the end. The server keeps nothing per request, so the
two should be about the same.
"""
import argparse
import socket
import subprocess
import sys
import threading
import time


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return -1


def request(port, k):
    kind = k % 3
    if kind == 0:
        head = "GET /" + "x" * 8000 + " HTTP/1.1\r\n\r\n"
    elif kind == 1:
        head = "GET /" + "y" * 9000 + " HTTP/1.1\r\n\r\n"
    else:
        head = "GET /corvan/ohs/?data=" + "0" * 64 + " HTTP/1.1\r\n\r\n"
    with socket.create_connection(("127.0.0.1", port)) as s:
        s.sendall(head.encode())
        s.shutdown(socket.SHUT_WR)
        status = s.recv(64).split(b"\r\n")[0]
        while s.recv(65536):
            pass
    return status


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("server")
    parser.add_argument("--requests", type=int, default=20000)
    parser.add_argument("--clients", type=int, default=4)
    args = parser.parse_args()

    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    server = subprocess.Popen([args.server, "--port", str(port)], stdout=subprocess.PIPE, text=True)
    first = server.stdout.readline()
    if "listening" not in first:
        sys.exit("the server did not start: " + first)
    lines = [0]

    def read_log():
        for _ in server.stdout:
            lines[0] += 1

    threading.Thread(target=read_log, daemon=True).start()

    statuses = {}
    lock = threading.Lock()

    def client(start, count):
        for k in range(start, start + count):
            status = request(port, k)
            with lock:
                statuses[status] = statuses.get(status, 0) + 1

    def run(count, base):
        share = count // args.clients
        threads = [threading.Thread(target=client, args=(base + i * share, share)) for i in range(args.clients)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        return share * args.clients

    began = time.monotonic()
    done = run(1000, 0)
    warm = rss_kib(server.pid)
    done += run(args.requests - done, done)
    end = rss_kib(server.pid)
    seconds = time.monotonic() - began
    server.terminate()
    server.wait()
    print(f"{done} requests in {seconds:.1f} s from {args.clients} clients; log lines {lines[0]}")
    for status, n in sorted(statuses.items()):
        print(f"  {n:6d}  {status.decode(errors='replace')}")
    print(f"resident memory: {warm} KiB after 1000 requests, {end} KiB after {done}")


if __name__ == "__main__":
    main()
