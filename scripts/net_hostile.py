#!/usr/bin/env python3
"""Runs a real `engine_host net-host` against a player of our own on the wire
that does what `net-join` never does, and prints what the host made of it.

    scripts/net_hostile.py BUILD_DIR CASE [--runs N] [--keep]

BUILD_DIR is a build folder (build/default, build/asan, build/tsan). CASE:

  finish-after-90   Mal races, answering each car state of the host, and
                    claims a finish of 12.5 s about 90 frames after the start.
                    The host must refuse and name the claim; the winner is the
                    host. Mal's name holds terminal control sequences, which
                    must reach the host's output escaped.
  finish-after-flood
                    Mal sends 400 car states at once as the race starts, then
                    claims a finish of 12.5 s. The host must refuse and name
                    the claim; the winner is the host.
  frame-zero        Mal races, sending its car states, but answers every ping
                    with frame 0. The host must name it as the one the
                    lock-step waits for, drop it past the limit and finish the
                    race without it.
  slow-reader       Slo joins and reads 16 KiB every 3 s; Flo sends 300 chat
                    lines of 16 KB (more than the kernel's send buffer holds
                    for Slo). The host must show all of Flo's lines within a
                    few seconds and name and drop Slo.
  fast-reader       The same with Slo reading at once: the time the build
                    takes to show the lines when nobody is slow, to compare
                    with slow-reader's.

Each run prints its verdict and the host's lines about peers; the script exits
1 when a run fails (a sanitizer report in the host's output fails it too). Not part of the tests: each run takes seconds to a minute.
"""
import argparse
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

IDENT = b"pebble-drivers-demo"
PING, PING_REPLY, START, OWN_SLOT, SLOT_LEFT = 1, 3, 5, 9, 13


def word(w):
    return struct.pack(">I", w)


def client_info(name, ready):
    return b"\0" + word(1 if ready else 0) + name.encode() + b"\0"


def chat(text):
    return b"\x01" + text + b"\0"


def finished(race_time, best_lap):
    return b"\x07" + struct.pack("<dd", race_time, best_lap)


def car_state(frame):
    return b"\x05" + word(frame) + bytes(24)


ACCEPT, GAME_READY, GIVE_UP = b"\x03\x01", b"\x04", b"\x06"


class Peer:
    """A player of our own: a reader thread keeps what the host sends, answers
    pings with the host's frame, and (when racing) a car state for each of the
    host's; `read_chunk` and `read_pause` make it a slow reader."""

    def __init__(self, port, read_chunk=None, read_pause=0.0):
        self.sock = socket.create_connection(("127.0.0.1", port))
        if read_chunk:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        self.read_chunk = read_chunk or 65536
        self.read_pause = read_pause
        self.units = []
        self.closed = False
        self.racing = False
        self.frame_zero = False  # answers every ping with frame 0
        self.host_frames = 0  # car states of the host seen since the start
        self.lock = threading.Condition()
        self.send_lock = threading.Lock()
        self.slot = None

    def send(self, data):
        with self.send_lock:
            self.sock.sendall(data)

    def unit(self, payload, address=0):
        self.send(word(len(payload) * 2) + word(address) + payload)

    def greet(self):
        got = b""
        while len(got) < len(IDENT):
            chunk = self.sock.recv(len(IDENT) - len(got))
            if not chunk:
                return False
            got += chunk
        self.send(got)
        threading.Thread(target=self._read, daemon=True).start()
        return got == IDENT

    def _read(self):
        data = b""
        host_frame = 0
        while True:
            try:
                chunk = self.sock.recv(self.read_chunk)
            except OSError:
                chunk = b""
            if not chunk:
                break
            data += chunk
            at = 0
            while len(data) - at >= 4:
                w = struct.unpack_from(">I", data, at)[0]
                operand = w in (PING_REPLY, OWN_SLOT, 11, SLOT_LEFT) or w % 2 == 0
                size = (8 if operand else 4) + (w // 2 if w % 2 == 0 else 0)
                if len(data) - at < size:
                    break
                op = struct.unpack_from(">I", data, at + 4)[0] if operand else 0
                payload = data[at + 8 : at + size] if w % 2 == 0 else b""
                at += size
                if w % 2 == 0 and op == 0 and payload[:1] == b"\x05" and len(payload) >= 5:
                    host_frame = struct.unpack_from(">I", payload, 1)[0]
                    if self.racing:
                        self.unit(car_state(host_frame))
                        self.host_frames += 1
                if w == PING:
                    self.send(word(PING_REPLY) + word(0 if self.frame_zero else max(host_frame - 1, 0)))
                with self.lock:
                    if w == OWN_SLOT:
                        self.slot = op
                    self.units.append((w, op, payload))
                    self.lock.notify_all()
            data = data[at:]
            if self.read_pause:
                time.sleep(self.read_pause)
        with self.lock:
            self.closed = True
            self.lock.notify_all()

    def wait(self, match, limit=120):
        with self.lock:
            return self.lock.wait_for(lambda: self.closed or any(match(u) for u in self.units), limit) and any(
                match(u) for u in self.units
            )

    def leave(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def data_from_host(head):
    return lambda u: u[0] % 2 == 0 and u[1] == 0 and u[2].startswith(head)


class Host:
    def __init__(self, build, work, players, frame_rate=300, laps=1):
        self.work = work
        probe = socket.socket()
        probe.bind(("127.0.0.1", 0))
        self.port = probe.getsockname()[1]
        probe.close()
        env = dict(os.environ)
        env.update(
            PD_ENGINE_LIBRARY=os.path.join(build, "engine", "libengine.so"),
            PD_PAK_PASSWORD="demo",
            PD_NET_FRAME_RATE=str(frame_rate),
        )
        self.out_path = os.path.join(work, "host.out")
        self.out = open(self.out_path, "wb")
        self.proc = subprocess.Popen(
            [os.path.join(build, "host", "engine_host"), "net-host", "--data", "hana", "--name", "Hana",
             "--port", str(self.port), "--players", str(players), "--laps", str(laps), "--timeout", "300"],
            cwd=work, env=env, stdout=self.out, stderr=subprocess.STDOUT)

    def output(self):
        with open(self.out_path, "rb") as f:
            return f.read().decode(errors="replace")

    def wait_for(self, text, limit=180):
        end = time.monotonic() + limit
        while time.monotonic() < end:
            if text in self.output():
                return True
            if self.proc.poll() is not None:
                return text in self.output()
            time.sleep(0.05)
        return False

    def finish(self, limit=300):
        try:
            self.proc.wait(limit)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.out.close()
        return self.proc.returncode


def engine_lines(text):
    return [line for line in text.splitlines() if line.startswith("engine: ")]


def join_and_start(host, name="Mal"):
    mal = Peer(host.port)
    assert mal.greet(), "no greeting"
    mal.unit(client_info(name, False))
    mal.unit(chat(b"hi"))  # the host starts once every player has chatted
    assert mal.wait(data_from_host(b"\x02")), "no track"
    mal.unit(client_info(name, True))
    assert mal.wait(data_from_host(b"\x03\x00")), "no start request"
    mal.unit(ACCEPT)
    assert mal.wait(data_from_host(GAME_READY)), "no game ready of the host"
    return mal


def case_finish(build, work, flood):
    host = Host(build, work, players=2)
    HOSTS.append(host)
    assert host.wait_for("hosting on port"), "the host did not start"
    # Its name holds a title change and a colour: no terminal gets them raw.
    mal = join_and_start(host, "Mal\x1b]0;owned\x07\x1b[31m")
    if flood:
        mal.unit(GAME_READY)
        assert mal.wait(lambda u: u[0] == START), "no start"
        for f in range(400):
            mal.unit(car_state(f))
    else:
        mal.racing = True
        mal.unit(GAME_READY)
        assert mal.wait(lambda u: u[0] == START), "no start"
        while mal.host_frames < 90 and not mal.closed:
            time.sleep(0.01)
    mal.unit(finished(12.5, 12.5))
    mal.unit(GIVE_UP)
    code = host.finish()
    mal.leave()
    out = host.output()
    winner = re.search(r"winner: .*", out)
    refused = [l for l in engine_lines(out) if "refused a finished report" in l]
    raw = re.search(r"[\x00-\x09\x0b-\x1f\x7f]", out)
    ok = bool(refused) and winner is not None and "Mal" not in winner.group(0) and not raw
    summary = f"exit {code}; {winner.group(0) if winner else 'no winner line'}"
    return ok, summary + ("; a raw control byte in the host's output" if raw else ""), engine_lines(out)


def case_frame_zero(build, work):
    host = Host(build, work, players=2)
    HOSTS.append(host)
    assert host.wait_for("hosting on port"), "the host did not start"
    mal = join_and_start(host)
    mal.racing = True
    mal.frame_zero = True
    mal.unit(GAME_READY)
    assert mal.wait(lambda u: u[0] == START), "no start"
    began = time.monotonic()
    # Named within seconds, dropped past the limit of 10 s: a minute is ample.
    named = host.wait_for("(Mal): the lock-step waits for it", 60)
    waited = time.monotonic() - began
    dropped = named and host.wait_for("(Mal): dropped: ", 60)
    dropped_at = time.monotonic() - began
    frames = mal.host_frames
    if not dropped:
        host.proc.kill()
    code = host.finish()
    mal.leave()
    out = host.output()
    winner = re.search(r"winner: .*", out)
    ok = named and dropped and code == 0 and winner is not None and "Hana" in winner.group(0)
    summary = (f"named: {'after %.1f s' % waited if named else 'no'}, dropped: "
               f"{'after %.1f s' % dropped_at if dropped else 'no'} (the host's frames by then: {frames}); "
               f"exit {code}; ")
    return ok, summary + (winner.group(0) if winner else "no winner line"), engine_lines(out)


def case_slow_reader(build, work, slow=True):
    host = Host(build, work, players=3)
    HOSTS.append(host)
    assert host.wait_for("hosting on port"), "the host did not start"
    slo = Peer(host.port, read_chunk=16384, read_pause=3.0) if slow else Peer(host.port)
    assert slo.greet(), "no greeting"
    slo.unit(client_info("Slo", False))
    assert host.wait_for("Slo (car 0)"), "Slo not in the lobby"
    flo = Peer(host.port)
    assert flo.greet(), "no greeting"
    flo.unit(client_info("Flo", False))
    assert host.wait_for("Flo (car 0)"), "Flo not in the lobby"
    began = time.monotonic()
    for i in range(300):
        flo.unit(chat(b"%03d" % i + b"x" * 16000))
    shown = host.wait_for("chat: Flo: 299xxx", 120)
    took = time.monotonic() - began
    if not slow:
        assert slo.wait(lambda u: u[2].startswith(b"\x01299xxx"), 120), "Slo did not get every line"
        got = time.monotonic() - began
    named = slow and host.wait_for("(Slo): dropped: ", 120)
    dropped_at = time.monotonic() - began
    host.proc.kill()
    host.finish()
    flo.leave()
    slo.leave()
    out = host.output()
    if not slow:
        ok = shown and not engine_lines(out)
        return ok, f"Flo's 300 lines shown after {took:.1f} s, all read by Slo after {got:.1f} s", engine_lines(out)
    ok = shown and named
    return ok, f"Flo's 300 lines shown after {took:.1f} s; Slo named and dropped after {dropped_at:.1f} s", engine_lines(out)


HOSTS = []  # killed when a run stops early

CASES = {
    "finish-after-90": lambda b, w: case_finish(b, w, flood=False),
    "finish-after-flood": lambda b, w: case_finish(b, w, flood=True),
    "frame-zero": case_frame_zero,
    "slow-reader": case_slow_reader,
    "fast-reader": lambda b, w: case_slow_reader(b, w, slow=False),
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    failed = 0
    for run in range(args.runs):
        work = tempfile.mkdtemp(prefix="net-hostile-")
        try:
            ok, summary, lines = CASES[args.case](build, work)
        except AssertionError as e:
            ok, summary, lines = False, f"stopped: {e}", []
        for host in HOSTS:
            if host.proc.poll() is None:
                host.proc.kill()
                host.finish()
                lines = engine_lines(host.output())
        HOSTS.clear()
        if os.path.exists(os.path.join(work, "host.out")):
            with open(os.path.join(work, "host.out"), "rb") as f:
                if re.search(rb"Sanitizer|runtime error:", f.read()):
                    ok, summary = False, summary + "; a sanitizer report"
        print(f"{args.case} run {run + 1}: {'ok' if ok else 'FAILED'}: {summary}")
        for line in lines[:8]:
            print("    " + line)
        failed += not ok
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
        else:
            print("    kept " + work)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
