#!/usr/bin/env python3
"""Counts what of the launcher's state is not handed to the code that uses it.

    scripts/state_counts.py [--build DIR] [--list] [--jobs N]

Reads the launcher's sources through clang's AST (clang-query over the build's
compile_commands.json; build/default unless --build says otherwise, configured
first with `cmake --preset default`) and prints one line per count:

  mutable namespace-scope variables   variables of static or thread storage
                                      (static data members too) whose type is
                                      not const, defined in launcher/
  mutable function statics            static locals whose type is not const
  ProcessContext() calls              ProcessContext() calls outside the
                                      design's accessors
  LauncherContext& parameters         functions (counted once, at their
                                      definition, or their declaration when
                                      pure) outside launcher/runner and
                                      launcher/script that take the context
  higher layers declared in core      forward declarations in launcher/core
                                      of classes defined in a layer above it
  FieldsOf                            the word, in launcher/ and tests/

--list prints each counted place under its count. Files the build does not
compile (the desktop program without PD_GUI) are read with the flags of their
folder's other files and the desktop toolkit's; a file that cannot be read is
named on standard error and the exit status is 1.
"""
import argparse
import json
import os
import re
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), ".."))
LAUNCHER = os.path.join(ROOT, "launcher") + "/"
HIGHER = ("render", "world", "media", "interface", "script", "runner", "shell")
ACCESSORS = ("GetCommandManager", "GetPhysicWorld", "GetObjectGroups", "GetSoundManager",
             "GetFontManager", "GetRender", "GetTextureManager", "GetMaterialManager",
             "GetAnimationManager", "GetParticleRegistry", "GetCurrentLevel")
# What reads the current state.
READERS = ("ProcessContext",)

IN_LAUNCHER = 'isExpansionInFileMatching("/launcher/")'
CONTEXT_REF = 'hasType(references(cxxRecordDecl(hasName("::LauncherContext"))))'
MATCHERS = {
    "global": "varDecl(hasGlobalStorage(), unless(isStaticLocal()), isDefinition(), "
              "unless(hasType(isConstQualified())), unless(parmVarDecl()), %s).bind(\"global\")" % IN_LAUNCHER,
    "static": "varDecl(isStaticLocal(), unless(hasType(isConstQualified())), %s).bind(\"static\")" % IN_LAUNCHER,
    "call": "callExpr(callee(functionDecl(hasAnyName(%s))), "
            "unless(hasAncestor(functionDecl(hasAnyName(%s)))), %s).bind(\"call\")"
            % (", ".join('"::%s"' % r for r in READERS),
               ", ".join('"::%s"' % a for a in ACCESSORS + READERS), IN_LAUNCHER),
    "param": "functionDecl(anyOf(isDefinition(), cxxMethodDecl(isPure())), hasAnyParameter(%s), "
             "unless(isImplicit()), %s).bind(\"param\")" % (CONTEXT_REF, IN_LAUNCHER),
    "fwd": "cxxRecordDecl(unless(isDefinition()), unless(isImplicit()), "
           "isExpansionInFileMatching(\"/launcher/core/\")).bind(\"fwd\")",
    "def": "cxxRecordDecl(isDefinition(), unless(isImplicit()), %s).bind(\"def\")" % IN_LAUNCHER,
}
NOTE = re.compile(r'^(/[^:]+):(\d+):(\d+): note: "(\w+)" binds here$')


def translation_units(build):
    """The compile commands of the launcher's sources, and the sources no command covers."""
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    units, covered, folder_command = [], set(), {}
    for e in entries:
        path = os.path.realpath(e["file"])
        members = [path]
        if path.endswith(".cxx"):  # a unity source: the files it includes
            with open(path) as f:
                members = [os.path.realpath(m) for m in re.findall(r'#include "([^"]+)"', f.read())]
        ours = [m for m in members if m.startswith(LAUNCHER)]
        if not ours:
            continue
        covered.update(ours)
        units.append(e)
        for m in ours:
            folder_command.setdefault(os.path.dirname(m), e)
    missing = []
    for folder, _, files in os.walk(LAUNCHER):
        for name in sorted(files):
            path = os.path.realpath(os.path.join(folder, name))
            if name.endswith(".cpp") and path not in covered:
                missing.append(path)
    for path in missing:
        e = folder_command.get(os.path.dirname(path))
        if e is None:
            continue
        extra = []
        try:
            extra = subprocess.run(["pkg-config", "--cflags", "gtk+-3.0"], capture_output=True,
                                   text=True, check=True).stdout.split()
        except (OSError, subprocess.CalledProcessError):
            pass
        args = e["arguments"] if "arguments" in e else shlex.split(e["command"])
        units.append({"directory": e["directory"], "file": path, "extra": extra,
                      "arguments": args, "source": e["file"]})
    return units


def query(build, unit):
    """The places each matcher binds in one translation unit; None when clang cannot read it."""
    cmd = ["clang-query", "-p", build, "--extra-arg=-Wno-unknown-warning-option"]
    for flag in unit.get("extra", []):
        cmd.append("--extra-arg=" + flag)
    cmd += ["-c", "set output diag", "-c", "set bind-root false"]
    for m in MATCHERS.values():
        cmd += ["-c", "m " + m]
    if "source" in unit:  # a file with a borrowed command: give clang the command itself
        args = [a for a in unit["arguments"][1:] if a not in ("-c", unit["source"])]
        skip = {i + 1 for i, a in enumerate(args) if a in ("-o", "-MF", "-MT", "-MQ")}
        args = [a for i, a in enumerate(args) if i not in skip and a not in ("-o", "-MF", "-MT", "-MQ", "-MD")]
        cmd = [c for c in cmd if c not in ("-p", build)] + [unit["file"], "--"] + args + unit.get("extra", [])
    else:
        cmd.append(unit["file"])
    out = subprocess.run(cmd, capture_output=True, text=True, cwd=unit["directory"])
    if re.search(r"^.*: error: |^\d+:\d+: Error ", out.stdout + out.stderr, re.M):
        return None
    found = []
    lines = out.stdout.splitlines()
    for i, line in enumerate(lines):
        m = NOTE.match(line)
        if m:
            text = lines[i + 1].strip() if i + 1 < len(lines) else ""
            found.append((m.group(4), m.group(1), int(m.group(2)), int(m.group(3)), text))
    return found


def record_name(text):
    m = re.search(r"\b(?:class|struct)\s+(\w+)", text)
    return m.group(1) if m else None


def layer(path):
    rel = os.path.relpath(path, LAUNCHER)
    return rel.split("/")[0]


def fieldsof_places():
    out = subprocess.run(["git", "grep", "-n", "-w", "FieldsOf", "--", "launcher", "tests"],
                         capture_output=True, text=True, cwd=ROOT)
    places = []
    for line in out.stdout.splitlines():
        path, number, text = line.split(":", 2)
        places.extend([(path, int(number), text.strip())] * len(re.findall(r"\bFieldsOf\b", text)))
    return places


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build/default"))
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--jobs", type=int, default=4)
    opts = parser.parse_args()
    build = os.path.realpath(opts.build)
    if not os.path.exists(os.path.join(build, "compile_commands.json")):
        sys.exit("state_counts: no %s/compile_commands.json (cmake --preset default first)" % build)

    units = translation_units(build)
    with ThreadPoolExecutor(opts.jobs) as pool:
        results = list(pool.map(lambda u: (u, query(build, u)), units))
    failed = [u["file"] for u, r in results if r is None]
    places = {k: {} for k in MATCHERS}
    for _, found in results:
        for kind, path, line, col, text in found or []:
            if path.startswith(LAUNCHER):
                places[kind][(os.path.relpath(path, ROOT), line, col)] = text

    definitions = {}
    for (path, _, _), text in places["def"].items():
        name = record_name(text)
        if name:
            definitions.setdefault(name, set()).add(layer(os.path.join(ROOT, path)))
    higher = {k: t for k, t in places["fwd"].items()
              if any(l in HIGHER for l in definitions.get(record_name(t) or "", ()))}
    params = {k: t for k, t in places["param"].items()
              if layer(os.path.join(ROOT, k[0])) not in ("runner", "script")}

    rows = [
        ("mutable namespace-scope variables", places["global"]),
        ("mutable function statics", places["static"]),
        ("ProcessContext() calls outside the accessors", places["call"]),
        ("LauncherContext& parameters outside runner and script", params),
        ("higher layers declared in launcher/core", higher),
    ]
    for title, found in rows:
        print("%-56s %d" % (title, len(found)))
        if opts.list:
            for (path, line, _), text in sorted(found.items()):
                print("    %s:%d: %s" % (path, line, text))
    fields = fieldsof_places()
    print("%-56s %d" % ("FieldsOf (launcher/, tests/)", len(fields)))
    if opts.list:
        for path, line, text in fields:
            print("    %s:%d: %s" % (path, line, text))
    for path in failed:
        print("state_counts: clang could not read %s; its places are not counted" % path, file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
