#!/usr/bin/env python3
"""Makes single-line faults in the product code changed since a commit and
tells which ones the tests catch.

For every product line added or changed since --base (the working tree against
that commit), it makes faults of these kinds, one at a time:

  compare     a comparison flipped or loosened   (a < b -> a <= b, == -> !=)
  arith       + and -, * and / swapped           (also += -=, *= /=, ++ --)
  const       a number off by one                (3 -> 4, 3 -> 2, 0.5f -> 1.5f)
  cond        a condition negated or dropped     (if (c) -> if (!(c)), if (true);
                                                  && <-> ||; !x -> x)
  remove      a statement removed                (f(x); -> {})
  args        two neighbouring arguments swapped (f(a, b) -> f(b, a))

Product code is launcher/, engine/, platform/ and host/ (the stand-ins under
platform/ included: tests observe the program through them); tests, bench,
fuzz targets and tools are not mutated. --paths narrows it.

Before the first fault it builds build/default whole and the desktop build
(build/gui, its preset's targets; --no-gui leaves it out), and refuses to
start when a build fails, when ctest lists a test whose program is not built,
when the tests fail without a fault, or when --timeout is not above the time
a clean run of a test takes. For each fault it rebuilds only the programs of
the ctest tests that reach the changed file (a test reaches it when a program
it runs was built from it, found from ninja's dependency log and each
program's inputs: its command, or a program of the build named among its
arguments, as the checks run by cmake -P and the fuzz corpus replays name
theirs), and runs those tests: each GoogleTest program once whole, split into
shards across --jobs processes, every other test as ctest runs it, the desktop
tests under xvfb-run one at a time; it stops at the first failure, and always
puts the file back (also on Ctrl-C or a kill; a file left changed by a hard
kill is put back on the next start). A fault that does not build (warnings
are errors) counts as not applicable; a test that fails, crashes or runs out
of time counts as catching it. Last it prints caught / applicable and every
survivor as `file:line  before -> after`.

  scripts/mutants.py --base HEAD~3
  scripts/mutants.py --base main --paths launcher/world --sample 40 --seed 2
"""

import argparse
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import time

PRODUCT = ["launcher", "engine", "platform", "host"]
SOURCE_EXT = (".cpp", ".cc", ".h", ".hpp")


class Abort(Exception):
    pass


def on_signal(signum, frame):
    raise Abort(f"signal {signum}")


def run(cmd, **kw):
    return subprocess.run(cmd, text=True, capture_output=True, **kw)


# ---------------------------------------------------------------------------
# Which lines changed


def changed_lines(top, base, paths):
    """{path: set of line numbers} of the lines added or changed since base."""
    out = run(["git", "-C", top, "diff", "--no-ext-diff", "--no-color", "-U0", "--diff-filter=AMR",
               base, "--", *paths])
    if out.returncode != 0:
        sys.exit(f"git diff against {base} failed: {out.stderr.strip()}")
    result, path = {}, None
    for line in out.stdout.splitlines():
        if line.startswith("+++ "):
            path = line[6:] if line.startswith("+++ b/") else None
            if path and not path.endswith(SOURCE_EXT):
                path = None
        elif line.startswith("@@") and path:
            m = re.match(r"@@ -\S+ \+(\d+)(?:,(\d+))? @@", line)
            start, count = int(m.group(1)), int(m.group(2) or "1")
            result.setdefault(path, set()).update(range(start, start + count))
    return result


# ---------------------------------------------------------------------------
# Making faults


def mask_lines(lines):
    """The lines with comments, string and character literals blanked out
    (positions kept), so that faults are only made in code."""
    masked, in_block = [], False
    for line in lines:
        out, i, n = [], 0, len(line)
        while i < n:
            if in_block:
                end = line.find("*/", i)
                if end < 0:
                    out.append(" " * (n - i))
                    i = n
                else:
                    out.append(" " * (end + 2 - i))
                    i = end + 2
                    in_block = False
            elif line.startswith("//", i):
                out.append(" " * (n - i))
                i = n
            elif line.startswith("/*", i):
                in_block = True
            elif line[i] in "\"'":
                if line[i] == "'" and i > 0 and line[i - 1].isalnum():  # digit separator
                    out.append(" ")
                    i += 1
                    continue
                q, j = line[i], i + 1
                while j < n and line[j] != q:
                    j += 2 if line[j] == "\\" else 1
                j = min(j + 1, n)
                out.append(q + "_" * (j - i - 2) + q if j - i >= 2 else " " * (j - i))
                i = j
            else:
                out.append(line[i])
                i += 1
        masked.append("".join(out))
    return masked


def matching(s, open_at):
    """Index of the bracket closing the one at open_at, or -1."""
    pairs = {"(": ")", "[": "]", "{": "}"}
    stack = []
    for k in range(open_at, len(s)):
        c = s[k]
        if c in pairs:
            stack.append(pairs[c])
        elif c in ")]}":
            if not stack or stack.pop() != c:
                return -1
            if not stack:
                return k
    return -1


def split_top(s, lo, hi):
    """Spans of the top-level comma-separated parts of s[lo:hi]."""
    parts, depth, start = [], 0, lo
    for k in range(lo, hi):
        c = s[k]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif c == "," and depth == 0:
            parts.append((start, k))
            start = k + 1
    parts.append((start, hi))
    return parts


def strip_span(s, a, b):
    while a < b and s[a].isspace():
        a += 1
    while b > a and s[b - 1].isspace():
        b -= 1
    return a, b


def logical_faults(masked, code, prev_masked):
    """Faults in chains of && or ||: the chain's operator swapped (a && b ->
    a || b) and each of its terms dropped (a && b && c -> a && c). A chain is
    the inside of a pair of brackets on the line, or the line itself; a chain
    that mixes the two operators is left alone, and so is one running on to
    another line, as swapping would then mix them without brackets."""
    spans = [(k + 1, matching(masked, k)) for k, c in enumerate(masked) if c == "("]
    spans = [(a, b) for a, b in spans if b > 0] + [(0, len(masked))]
    out = []
    for lo, hi in spans:
        whole_line = (lo, hi) == (0, len(masked))
        ops, depth, k = [], 0, lo
        while k < hi:
            c = masked[k]
            if c in "([{":
                depth += 1
            elif c in ")]}":
                depth -= 1
            elif depth == 0 and masked.startswith(("&&", "||"), k):
                ops.append((k, masked[k:k + 2]))
                k += 1
            k += 1
        if not ops or len({op for _, op in ops}) > 1:
            continue
        other = "||" if ops[0][1] == "&&" else "&&"
        if whole_line:
            text = masked.strip()
            prev = prev_masked.rstrip()
            if len(ops) > 1 or not text.endswith(";") or (prev and prev[-1] not in ";{}:)"):
                continue  # more than one operator, or a statement begun or ended elsewhere
            out.append(("cond", ops[0][0], ops[0][0] + 2, other))
            continue
        # Every operator of the chain at once keeps it free of mixing.
        swapped = code[lo:hi]
        for at, _ in ops:
            swapped = swapped[:at - lo] + other + swapped[at - lo + 2:]
        out.append(("cond", lo, hi, swapped))
        bounds = [lo] + [at for at, _ in ops] + [hi]
        for i in range(len(ops) + 1):
            if i < len(ops):  # the term and the operator after it
                a, b = bounds[i] + (2 if i else 0), bounds[i + 1] + 2
            else:  # the last term and the operator before it
                a, b = bounds[i], hi
            kept = (code[lo:a] + code[b:hi]).strip()
            out.append(("cond", lo, hi, kept))
    return out


COMPARE = {"<": ["<=", ">"], "<=": ["<", ">"], ">": [">=", "<"], ">=": [">", "<"],
           "==": ["!="], "!=": ["=="]}
ARITH = {"+": "-", "-": "+", "*": "/", "/": "*"}
COMPOUND = {"+=": "-=", "-=": "+=", "*=": "/=", "/=": "*="}
# Calls whose arguments may change places without changing the result.
SYMMETRIC = {"max", "min", "fmax", "fmin", "dot", "Dot", "Vec3Dot", "D3DXVec3Dot", "hypot", "swap"}
NOT_CALLS = {"if", "while", "for", "switch", "return", "sizeof", "alignof", "decltype", "catch",
             "static_assert", "noexcept", "alignas", "defined", "assert"}
DECL_PARAM = re.compile(r"^(const\s+)?[\w:<>]+[\s*&]+\w+$")
NUMBER = re.compile(r"(?<![\w.])(0[xX][0-9a-fA-F]+|\d+\.\d*(?:[eE][-+]?\d+)?|\.\d+|\d+(?:[eE][-+]?\d+)?)"
                    r"([uUlLfF]*)(?![\w.])")
STATEMENT = re.compile(r"^(?:(?:\+\+|--)?[A-Za-z_][\w:.\->\[\]]*(?:\+\+|--)?\s*"
                       r"(?:\(|=[^=]|\+=|-=|\*=|/=|\|=|&=|\^=|<<=|>>=|;)|(?:\+\+|--)[A-Za-z_]|break;|continue;)")


def line_faults(code, masked, prev_masked):
    """(kind, new line) for every fault made on one line."""
    faults = []

    def put(kind, a, b, text):
        faults.append((kind, code[:a] + text + code[b:]))

    stripped = masked.strip()
    if not stripped or stripped.startswith("#") or stripped.startswith("static_assert"):
        return faults

    # Comparisons and arithmetic: binary operators written with a space on
    # each side, so template brackets, pointers and unary signs are left alone.
    for m in re.finditer(r"(?<=\s)(<=|>=|==|!=|<|>|\+|-|\*|/)(?=\s)", masked):
        op = m.group(1)
        if op in COMPARE:
            for new in COMPARE[op]:
                put("compare", m.start(1), m.end(1), new)
        else:
            put("arith", m.start(1), m.end(1), ARITH[op])
    for m in re.finditer(r"(?<=\s)(\+=|-=|\*=|/=)(?=\s)", masked):
        put("arith", m.start(1), m.end(1), COMPOUND[m.group(1)])
    for m in re.finditer(r"\+\+|--", masked):
        put("arith", m.start(), m.end(), "--" if m.group() == "++" else "++")

    # Numbers off by one.
    for m in NUMBER.finditer(masked):
        digits, suffix = m.group(1), m.group(2)
        if digits.lower().startswith("0x"):
            value = int(digits, 16)
            news = [hex(value + 1)] + ([hex(value - 1)] if value > 0 else [])
        elif re.fullmatch(r"\d+", digits) and "f" not in suffix.lower():
            value = int(digits)
            news = [str(value + 1)] + ([str(value - 1)] if value > 0 else [])
        else:
            value = float(digits)
            news = [repr(value + 1.0), repr(value - 1.0)]
            if "f" in suffix.lower() or "." in digits or "e" in digits.lower():
                news = [n if ("." in n or "e" in n) else n + ".0" for n in news]
        for new in news:
            if new.startswith("-"):
                new = "(" + new + suffix + ")"
                put("const", m.start(), m.end(), new)
            else:
                put("const", m.start(1), m.end(2), new + suffix)

    # Conditions: negated, dropped (the check always passes), && and ||.
    for m in re.finditer(r"\b(if|while)\s*\(", masked):
        open_at = m.end() - 1
        close = matching(masked, open_at)
        if close < 0:
            continue
        a, b = strip_span(masked, open_at + 1, close)
        cond = code[a:b]
        if masked[a:b].startswith(("const ", "auto ")) or ";" in masked[a:b]:
            continue
        put("cond", a, b, f"!({cond})")
        if m.group(1) == "if":
            put("cond", a, b, "true")
    for kind, a, b, text in logical_faults(masked, code, prev_masked):
        put(kind, a, b, text)
    for m in re.finditer(r"!(?!=)", masked):
        put("cond", m.start(), m.end(), "")

    # A whole statement removed: a call, an assignment or a jump standing on
    # its own line, after a line that ended the statement before it.
    prev = prev_masked.rstrip()
    if (STATEMENT.match(stripped) and stripped.endswith(";") and not stripped.startswith(("return", "case "))
            and (not prev or prev[-1] in ";{}:)")):
        start = len(code) - len(code.lstrip())
        put("remove", start, len(code.rstrip()), "{}")

    # Two neighbouring arguments of a call swapped.
    for m in re.finditer(r"\b([A-Za-z_]\w*)\s*(?:<[^<>()]*>)?\s*\(", masked):
        if m.group(1) in NOT_CALLS or m.group(1) in SYMMETRIC:
            continue
        open_at = m.end() - 1
        close = matching(masked, open_at)
        if close < 0:
            continue
        parts = [strip_span(masked, a, b) for a, b in split_top(masked, open_at + 1, close)]
        if len(parts) < 2 or any(a == b for a, b in parts):
            continue
        if any(DECL_PARAM.match(masked[a:b]) for a, b in parts):
            continue
        for (a1, b1), (a2, b2) in zip(parts, parts[1:]):
            first, second = code[a1:b1], code[a2:b2]
            if first != second:
                put("args", a1, b2, second + code[b1:a2] + first)

    seen, unique = {code}, []
    for kind, new in faults:
        if new not in seen:
            seen.add(new)
            unique.append((kind, new))
    return unique


def make_mutants(top, changed):
    mutants = []
    for path in sorted(changed):
        with open(os.path.join(top, path), encoding="utf-8", errors="surrogateescape") as f:
            lines = f.read().split("\n")
        masked = mask_lines(lines)
        for n in sorted(changed[path]):
            if n > len(lines):
                continue
            prev = next((masked[k] for k in range(n - 2, -1, -1) if masked[k].strip()), "")
            for kind, new in line_faults(lines[n - 1], masked[n - 1], prev):
                mutants.append({"path": path, "line": n, "kind": kind,
                                "before": lines[n - 1], "after": new})
    return mutants


# ---------------------------------------------------------------------------
# The builds, their ctest tests and the programs each test runs


class Build:
    """A build folder of a preset and the ctest tests its test preset runs.

    Each test becomes a unit to run: a GoogleTest program once, whole (in
    shards), for all of its tests; any other test (a check run by cmake -P,
    a fuzz target's corpus replay) as ctest runs it. A unit reaches a source
    file when one of the programs it runs (the command, or a path of the
    build among its arguments, -DNAME=<path> included) was built from it."""

    def __init__(self, top, preset, folder):
        self.top, self.preset = top, preset
        self.path = os.path.join(top, folder)
        with open(os.path.join(top, "CMakePresets.json"), encoding="utf-8") as f:
            presets = json.load(f)
        build = next((p for p in presets.get("buildPresets", []) if p["name"] == preset), {})
        tests = next((p for p in presets.get("testPresets", []) if p["name"] == preset), {})
        self.targets = build.get("targets", [])
        self.include = tests.get("filter", {}).get("include", {}).get("label")
        self.exclude = tests.get("filter", {}).get("exclude", {}).get("label")
        self.env = tests.get("environment", {})
        # The desktop build's tests need a display.
        self.prefix = ["xvfb-run", "-a", "-s", "-screen 0 1024x768x24"] if preset == "gui" else []
        self.units = {}

    def name(self, path):
        return os.path.relpath(path, self.path)

    def configure(self):
        if os.path.exists(os.path.join(self.path, "build.ninja")):
            return None
        out = run(["cmake", "--preset", self.preset, "-B", self.path], cwd=self.top)
        return None if out.returncode == 0 else (out.stdout + out.stderr)[-3000:]

    def build(self, programs, jobs):
        """Builds the programs (the preset's targets, or everything, for
        None); (ok, log)."""
        targets = self.targets if programs is None else [self.name(p) for p in programs]
        out = ninja(self.path, "-j", str(jobs), *targets)
        return out.returncode == 0, out.stdout + out.stderr

    def list_tests(self):
        """Makes the units from ctest's list; exits naming the tests ctest
        cannot run yet (no program built)."""
        cmd = ["ctest", "--show-only=json-v1"]
        if self.include:
            cmd += ["-L", self.include]
        if self.exclude:
            cmd += ["-LE", self.exclude]
        out = run(cmd, cwd=self.path)
        if out.returncode != 0:
            sys.exit(f"ctest could not list the tests of {self.name(self.path)}: " + out.stderr.strip())
        tests = json.loads(out.stdout).get("tests", [])
        unbuilt = [t["name"] for t in tests if not t.get("command")]
        if unbuilt:
            sys.exit(f"ctest in {os.path.relpath(self.path, self.top)} lists tests whose programs are not built: "
                     + ", ".join(unbuilt[:10]) + (" ..." if len(unbuilt) > 10 else ""))
        root = os.path.realpath(self.path) + os.sep
        for test in tests:
            cmd = test["command"]
            props = {p["name"]: p["value"] for p in test.get("properties", [])}
            env = dict(self.env)
            env.update(kv.split("=", 1) for kv in props.get("ENVIRONMENT", []) if "=" in kv)
            cwd = props.get("WORKING_DIRECTORY", self.path)
            serial = bool(props.get("RUN_SERIAL"))
            programs = set()
            for arg in cmd:
                value = arg.split("=", 1)[1] if arg.startswith("-D") and "=" in arg else arg
                path = os.path.realpath(value) if os.path.isabs(value) else ""
                if path.startswith(root) and os.path.isfile(path) and os.access(path, os.X_OK):
                    programs.add(path)
            gtest = any(a.startswith("--gtest_filter") for a in cmd[1:])
            if gtest:
                exe = os.path.realpath(cmd[0])
                key = f"{self.preset}:{os.path.basename(exe)}"
                unit = self.units.setdefault(key, {"key": key, "build": self, "programs": programs,
                                                   "cmd": self.prefix + [exe], "cwd": cwd, "env": env,
                                                   "gtest": True, "serial": serial, "tests": 0})
                unit["serial"] = unit["serial"] or serial
                unit["tests"] += 1
            else:
                key = f"{self.preset}:{test['name']}"
                self.units[key] = {"key": key, "build": self, "programs": programs, "cmd": self.prefix + cmd,
                                   "cwd": cwd, "env": env, "gtest": False, "serial": serial, "tests": 1}

    def reach(self):
        """{source or header (real path): set of unit keys} from ninja's log
        of what each object read and the inputs of each unit's programs."""
        reads = {}
        obj = None
        for line in ninja(self.path, "-t", "deps").stdout.splitlines():
            if line and not line[0].isspace():
                obj = os.path.realpath(os.path.join(self.path, line.split(":")[0]))
            elif line.strip() and obj:
                dep = os.path.realpath(os.path.join(self.path, line.strip()))
                reads.setdefault(obj, set()).add(dep)
        sources = {}
        for program in {p for u in self.units.values() for p in u["programs"]}:
            files = set()
            out = ninja(self.path, "-t", "inputs", self.name(program))
            if out.returncode != 0:
                continue  # not a program this build makes
            for item in out.stdout.split():
                files.update(reads.get(os.path.realpath(os.path.join(self.path, item)), ()))
            sources[program] = files
        result = {}
        for key, unit in self.units.items():
            for program in unit["programs"]:
                for dep in sources.get(program, ()):
                    result.setdefault(dep, set()).add(key)
        return result


def ninja(build, *args):
    return run(["ninja", "-C", build, *args])


def kill(proc):
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    proc.wait()


def run_units(units, jobs, timeout, first_failure=True):
    """Runs the units, GoogleTest programs split into `jobs` shards, at most
    `jobs` processes at a time; units that ctest runs serially run alone,
    last. Returns (None when all pass, else what failed; seconds per unit)."""
    parallel, serial = [], []
    for unit in units:
        shards = jobs if unit["gtest"] and not unit["serial"] else 1
        for i in range(shards):
            env = dict(os.environ, **unit["env"])
            if unit["gtest"]:
                env.update(GTEST_TOTAL_SHARDS=str(shards), GTEST_SHARD_INDEX=str(i))
            (serial if unit["serial"] else parallel).append((unit, env))
    running, failed, took = [], None, {}

    def start(unit, env):
        proc = subprocess.Popen(unit["cmd"], cwd=unit["cwd"], env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        running.append((proc, unit, time.monotonic()))

    try:
        for work, width in ((parallel, jobs), (serial, 1)):
            while (work or running) and not (failed and first_failure):
                while work and len(running) < width:
                    start(*work.pop(0))
                time.sleep(0.05)
                for item in list(running):
                    proc, unit, begun = item
                    limit = timeout(unit)
                    name = unit["key"]
                    if proc.poll() is None and time.monotonic() - begun > limit:
                        kill(proc)
                        failed = failed or f"{name} (timed out after {limit:.0f} s)"
                        running.remove(item)
                    elif proc.returncode is not None:
                        took[name] = max(took.get(name, 0.0), time.monotonic() - begun)
                        if proc.returncode != 0:
                            failed = failed or f"{name} (exit {proc.returncode})"
                        running.remove(item)
    finally:
        for proc, _, _ in running:
            kill(proc)
    return failed, took


def build_units(units, jobs):
    """Builds the programs of the units in each of their builds; (ok, log)."""
    by_build = {}
    for unit in units:
        by_build.setdefault(unit["build"], set()).update(unit["programs"])
    log = ""
    for build, programs in by_build.items():
        ok, out = build.build(sorted(programs), jobs)
        log += out
        if not ok:
            return False, log
    return True, log


# ---------------------------------------------------------------------------
# Putting files back


class Files:
    """Writes a fault into a file and always puts the original back. The
    original is also kept on disk while the fault is in, so that a run killed
    outright is mended at the next start."""

    def __init__(self, top, keep):
        self.top, self.keep = top, keep

    def recover(self):
        if not os.path.isdir(self.keep):
            return
        for root, _, names in os.walk(self.keep):
            for name in names:
                saved = os.path.join(root, name)
                path = os.path.join(self.top, os.path.relpath(saved, self.keep))
                shutil.copyfile(saved, path)
                os.remove(saved)
                print(f"put back {os.path.relpath(path, self.top)} left changed by an earlier run")

    def mutate(self, path, line, new):
        full = os.path.join(self.top, path)
        with open(full, "rb") as f:
            original = f.read()
        saved = os.path.join(self.keep, path)
        os.makedirs(os.path.dirname(saved), exist_ok=True)
        with open(saved, "wb") as f:
            f.write(original)
        lines = original.split(b"\n")
        lines[line - 1] = new.encode("utf-8", errors="surrogateescape")
        with open(full, "wb") as f:
            f.write(b"\n".join(lines))
        return original

    def restore(self, path, original):
        with open(os.path.join(self.top, path), "wb") as f:
            f.write(original)
        os.remove(os.path.join(self.keep, path))


# ---------------------------------------------------------------------------


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--base", required=True, help="commit the changed lines are taken from")
    parser.add_argument("--jobs", type=int, default=max(1, min(3, os.cpu_count() or 1)),
                        help="build jobs and test processes side by side (default: up to 3)")
    parser.add_argument("--limit", type=int, help="only the first N faults")
    parser.add_argument("--sample", type=int, help="N faults picked at random (with --seed)")
    parser.add_argument("--seed", type=int, default=1, help="seed of --sample (default 1)")
    parser.add_argument("--paths", nargs="+", default=PRODUCT,
                        help="folders or files to mutate (default: %(default)s)")
    parser.add_argument("--kinds", nargs="+", help="only these kinds of fault")
    parser.add_argument("--timeout", type=float, default=0,
                        help="seconds a test program may run, more than its clean run (default: 5x its clean "
                             "run + 30)")
    parser.add_argument("--build", default="build/default", help="build folder (default: %(default)s)")
    parser.add_argument("--gui-build", default="build/gui",
                        help="build folder of the desktop back end's tests (default: %(default)s)")
    parser.add_argument("--no-gui", action="store_true",
                        help="leave out the desktop back end's tests (they need GTK and Xvfb)")
    parser.add_argument("--list", action="store_true", help="print the faults and stop")
    args = parser.parse_args()

    top = run(["git", "-C", os.path.dirname(os.path.abspath(__file__)), "rev-parse", "--show-toplevel"]).stdout.strip()
    build = os.path.join(top, args.build)
    os.environ.setdefault("CCACHE_BASEDIR", top)
    os.environ.setdefault("CCACHE_NOHASHDIR", "1")
    files = Files(top, os.path.join(build, "mutants-originals"))
    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, on_signal)
    files.recover()

    if run(["git", "-C", top, "rev-parse", "--verify", "--quiet", args.base + "^{commit}"]).returncode != 0:
        sys.exit(f"no such commit: {args.base}")
    changed = changed_lines(top, args.base, [os.path.normpath(p) for p in args.paths])
    mutants = make_mutants(top, changed)
    if args.kinds:
        mutants = [m for m in mutants if m["kind"] in args.kinds]
    total = len(mutants)
    if args.sample is not None and args.sample < len(mutants):
        mutants = sorted(random.Random(args.seed).sample(mutants, args.sample),
                         key=lambda m: (m["path"], m["line"]))
    if args.limit is not None:
        mutants = mutants[:args.limit]
    print(f"{sum(len(v) for v in changed.values())} changed lines in {len(changed)} files since "
          f"{args.base}; {total} faults, trying {len(mutants)}"
          + (f" (sample, seed {args.seed})" if args.sample is not None else ""))
    if args.list:
        try:
            for m in mutants:
                print(f"{m['path']}:{m['line']}  [{m['kind']}]  {m['before'].strip()} -> {m['after'].strip()}")
            sys.stdout.flush()
        except BrokenPipeError:
            # The reader has read enough (| head); what is left goes nowhere.
            os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 0
    if not mutants:
        return 0

    # Every test of every build must be there to run: each build is made
    # whole (its preset's targets) before anything is tried.
    builds = [Build(top, "default", args.build)]
    if not args.no_gui:
        builds.append(Build(top, "gui", args.gui_build))
    for b in builds:
        why = b.configure()
        if why is not None:
            hint = (" (scripts/setup.sh gui installs its packages; --no-gui leaves its tests out)"
                    if b.preset == "gui" else "")
            sys.exit(f"the {b.preset} build does not configure{hint}:\n{why}")
        print(f"building {os.path.relpath(b.path, top)} ...", flush=True)
        ok, log = b.build(None, args.jobs)
        if not ok:
            sys.exit(f"the unchanged code does not build in {os.path.relpath(b.path, top)}:\n" + log[-3000:])
        b.list_tests()
    units = {key: unit for b in builds for key, unit in b.units.items()}
    reach = {}
    for b in builds:
        for path, keys in b.reach().items():
            reach.setdefault(path, set()).update(keys)

    # The clean run: each unit reached must pass, and gives its time limit.
    wanted = set()
    for m in mutants:
        m["units"] = sorted(reach.get(os.path.realpath(os.path.join(top, m["path"])), ()))
        wanted.update(m["units"])
    print(f"clean run of {len(wanted)} test programs and checks"
          + ("" if not args.no_gui else " (the desktop build's tests left out: --no-gui)") + " ...", flush=True)
    failed, took = run_units([units[k] for k in sorted(wanted)], args.jobs, lambda unit: 1800,
                             first_failure=False)
    if failed:
        sys.exit(f"the tests fail without any fault: {failed}")
    # A limit below a clean run would make every fault look caught.
    slowest = max(wanted, key=lambda k: took.get(k, 0.0), default=None)
    if args.timeout and slowest and took.get(slowest, 0.0) >= args.timeout:
        sys.exit(f"--timeout {args.timeout:g} s is not above the clean run: {slowest} took "
                 f"{took[slowest]:.1f} s")

    def limit(unit):
        return args.timeout or 5 * took.get(unit["key"], 60) + 30

    results = {"caught": [], "survived": [], "n/a": []}
    started = time.monotonic()
    stopped = False
    try:
        for i, m in enumerate(mutants, 1):
            where = f"{m['path']}:{m['line']}"
            print(f"[{i}/{len(mutants)}] {where} [{m['kind']}]  {m['before'].strip()} -> {m['after'].strip()}",
                  flush=True)
            if not m["units"]:
                print("    not applicable: no test program builds this file")
                results["n/a"].append(m)
                continue
            original = files.mutate(m["path"], m["line"], m["after"])
            try:
                ok, log = build_units([units[k] for k in m["units"]], args.jobs)
                if not ok:
                    if "Error running test executable" in log:  # listing the tests crashed
                        verdict, why = "caught", "the program fails as it starts"
                    else:
                        verdict, why = "n/a", "does not build"
                else:
                    failed, _ = run_units([units[k] for k in m["units"]], args.jobs, limit)
                    verdict, why = ("caught", failed) if failed else ("survived", "")
            finally:
                files.restore(m["path"], original)
            results[verdict].append(m)
            print(f"    {dict(caught='caught by', survived='SURVIVED', **{'n/a': 'not applicable:'})[verdict]}"
                  f" {why}".rstrip(), flush=True)
    except (KeyboardInterrupt, Abort):
        print("\nstopped; the file was put back")
        stopped = True
    finally:
        # Leaves the build matching the files as they are.
        build_units([units[k] for k in sorted(wanted)], args.jobs)

    caught, survived = len(results["caught"]), len(results["survived"])
    applicable = caught + survived
    print()
    print(f"caught {caught} / applicable {applicable}"
          + (f" ({100 * caught / applicable:.0f}%)" if applicable else "")
          + f"; {len(results['n/a'])} not applicable; {time.monotonic() - started:.0f} s")
    if survived:
        print("survivors:")
        for m in results["survived"]:
            print(f"{m['path']}:{m['line']}  {m['before'].strip()} -> {m['after'].strip()}")
    return 130 if stopped else 0


if __name__ == "__main__":
    sys.exit(main())
