#!/usr/bin/env python3
"""The hostile-file sweep proper; scripts/damage_sweep.sh installs what it
needs, builds the AddressSanitizer + UndefinedBehaviorSanitizer game_runner
and gamedata, and runs this from the top of the checkout with its options
(described there)."""
import argparse, collections, concurrent.futures, os, random, re, shutil, struct, subprocess, sys, zlib

p = argparse.ArgumentParser(prog="damage_sweep")
p.add_argument("--out", default="build/damage-sweep")
p.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
p.add_argument("--frames", type=int, default=400)
p.add_argument("--timeout", type=float, default=120)
p.add_argument("--seed", type=int, default=1)
p.add_argument("--only", default="")
p.add_argument("--variants", default="")
a = p.parse_args()

RUNNER = os.path.abspath("build/asan/launcher/runner/game_runner")
GAMEDATA = os.path.abspath("build/asan/tools/gamedata/gamedata")
OUT = os.path.abspath(a.out)
CONTINUE = "data\\continue.txt"
ENV = dict(os.environ,
           ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0",
           UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1")
# strace and LeakSanitizer do not mix.
TRACE_ENV = dict(ENV, ASAN_OPTIONS="detect_leaks=0:intercept_tls_get_addr=0")


# Whether runs are made as root: root reads a file of no permissions all the
# same, so the "unreadable" variant runs as nobody on a folder given to it.
AS_ROOT = os.geteuid() == 0
NOBODY = 65534


def run(root, start=None, frames=None, trace=None, timeout=None, unprivileged=False):
    cmd = [RUNNER, "--root", root]
    if start:
        cmd += ["--start", start]
    if frames:
        cmd += ["--frames", str(frames)]
    env = ENV
    if trace:
        cmd = ["strace", "-f", "-qq", "-e", "trace=open,openat", "-o", trace] + cmd
        env = TRACE_ENV
    if unprivileged and AS_ROOT:
        cmd = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups"] + cmd
    try:
        r = subprocess.run(cmd, env=env, capture_output=True, timeout=timeout)
        return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")
    except subprocess.TimeoutExpired as e:
        out = (e.stdout or b"").decode("utf-8", "replace")
        err = (e.stderr or b"").decode("utf-8", "replace")
        return None, out, err


def files_read(trace, root):
    found = set()
    pat = re.compile(r'open(?:at)?\((?:AT_FDCWD, )?"([^"]+)", O_RDONLY[^)]*\) = \d+')
    with open(trace, errors="replace") as f:
        for line in f:
            m = pat.search(line)
            if m and m.group(1).startswith(root + "/"):
                rel = m.group(1)[len(root) + 1:]
                if os.path.isfile(os.path.join(root, rel)):
                    found.add(rel)
    return found


def kind_of(rel):
    base = os.path.basename(rel)
    ext = os.path.splitext(base)[1]
    folder = rel.split("/")[1] if rel.count("/") >= 2 else ""
    if base == "start.txt" or base == "continue.txt":
        return "start list"
    if base == "shop.txt":
        return "shop list"
    if base == "texts.txt":
        return "display texts"
    if base == "actions.cfg":
        return "key bindings"
    if ext == ".sav" or base in ("player.dat", "scores.dat"):
        return "saves"
    if base == "coeff.dat":
        return "difficulty"
    if folder == "levels" and not ext:
        return "missions"
    if folder == "clouds":
        return "sky and clouds"
    if folder == "music":
        return "music"
    if folder == "sounds":
        return "waves"
    return {".lvl": "levels", ".int": "screens", ".fnt": "fonts", ".msh": "meshes", ".p3d": "meshes",
            ".amsh": "meshes", ".rdf": "descriptions", ".xml": "descriptions", ".anm": "animations",
            ".fx": "effects", ".avi": "films", ".lua": "scripts", ".tga": "textures", ".jpg": "textures",
            ".png": "textures", ".dds": "textures"}.get(ext, "other (" + (folder or base) + ")")


def put32(b, at, value):
    if at + 4 <= len(b):
        b[at:at + 4] = struct.pack("<I", value)
        return True
    return False


def huge(rel, data):
    """The file with a huge number in a length or count field, or None."""
    b = bytearray(data)
    ext = os.path.splitext(rel)[1]
    if ext in (".wav", ".avi"):
        at = data.find(b"data" if ext == ".wav" else b"strh")
        return bytes(b) if at >= 0 and put32(b, at + 4, 0x7FFFFFF0) else None
    if ext == ".tga":
        return bytes(b) if len(b) >= 16 and b.__setitem__(slice(12, 16), b"\xff\xff\xff\xff") is None else None
    if ext == ".png":
        return bytes(b) if put32(b, 16, 0xFFFFFF7F) else None  # big-endian width 0x7fffffff
    if ext == ".dds":
        return bytes(b) if put32(b, 12, 0x7FFFFFFF) and put32(b, 16, 0x7FFFFFFF) else None
    if ext == ".jpg":
        at = data.find(b"\xff\xc0")
        if at < 0 or at + 9 > len(b):
            return None
        b[at + 5:at + 9] = b"\xff\xff\xff\xff"
        return bytes(b)
    if ext in (".msh", ".p3d", ".amsh"):
        return bytes(b) if put32(b, 4, 0x7FFFFFFF) else None  # the node count after the version
    if ext in (".anm", ".sav"):
        return bytes(b) if put32(b, 0, 0x7FFFFFFF) else None
    if ext == ".lvl":
        return bytes(b) if put32(b, 0x14, 0x7FFFFFFF) else None
    # Text: the first whole number outside a comment line.
    text = data.decode("latin-1")
    pos = 0
    for line in text.splitlines(keepends=True):
        if not line.lstrip().startswith(("//", "--", "#", ";")):
            m = re.search(r'(?<![\w.])\d+(?![\w.])', line)
            if m:
                at = pos + m.start()
                return (text[:at] + "2147483647" + text[at + len(m.group(0)):]).encode("latin-1")
        pos += len(line)
    return None


def before_last_return(text, inserted, head=""):
    """The effect text with `inserted` before the expression of its last
    return (most often the pixel shader's) and `head` at its top."""
    at = text.rfind("return ")
    if at < 0:
        return None
    at += len("return ")
    return (head + text[:at] + inserted + text[at:]).encode("latin-1")


def tga_texels(data):
    """(width, height, bytes a texel, where the texels start) of an
    uncompressed 24- or 32-bit TGA, or None."""
    if len(data) < 18 or data[2] != 2 or data[16] not in (24, 32):
        return None
    w, h = struct.unpack("<HH", data[12:16])
    size = data[16] // 8
    start = 18 + data[0]
    if start + w * h * size > len(data):
        return None
    return w, h, size, start


def tga_16_bit(data):
    """An uncompressed 24- or 32-bit TGA written again as A1R5G5B5 with the
    alpha bit set on every other texel (the device keeps it), or None."""
    if tga_texels(data) is None:
        return None
    w, h, size, start = tga_texels(data)
    out = bytearray(data[:start])
    out[16] = 16
    out[17] = (data[17] & 0xF0) | 1
    for i in range(w * h):
        b, g, r = data[start + i * size:start + i * size + 3]
        out += struct.pack("<H", (i & 1) << 15 | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3)
    return bytes(out)


def bmp_32_bit(data):
    """An uncompressed 24- or 32-bit TGA written again as a 32-bit BMP whose
    padding byte alternates 0x00 and 0x80 (the device gives X8R8G8B8: alpha
    1), or None."""
    if tga_texels(data) is None:
        return None
    w, h, size, start = tga_texels(data)
    pixels = bytearray()
    for i in range(w * h):
        pixels += data[start + i * size:start + i * size + 3] + bytes([(i & 1) * 0x80])
    # Both keep rows bottom first unless the TGA says otherwise; a top-first
    # TGA becomes a BMP of negative height.
    height = -h if data[17] & 0x20 else h
    head = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, height, 1, 32, 0, len(pixels), 2835, 2835, 0, 0)
    return head + info + bytes(pixels)


def hostile(rel, data):
    """Input that a reader or compiler expands past what the file's size
    suggests: (name, bytes) or (name, (bytes, {other file: bytes})) for the
    variants that put more than one file in place."""
    ext = os.path.splitext(rel)[1]
    text = data.decode("latin-1")
    v = []
    if ext == ".fx":
        doubling = "#define A0 0+\n" + "".join("#define A%d A%d A%d\n" % (i, i - 1, i - 1) for i in range(1, 41))
        v += [("long operator chain", before_last_return(text, "- " * 100000 + "0 + ")),
              ("brackets a macro makes",
               before_last_return(text, "L " * 100000 + "0" + " R" * 100000 + " + ", "#define L (\n#define R )\n")),
              ("macro doubling", before_last_return(text, "A40 ", doubling)),
              ("shader loop", before_last_return(
                  text, "pd_loop() * 0 + ",
                  "float pd_loop() { float s = 0; for (int i = 0; i < 100000000; i++) s += sin(s); "
                  "return s; }\n")),
              ("huge parameter array", before_last_return(text, "pd_huge[65535][0].x * 0 + ",
                                                          "float4x4 pd_huge[65536];\n"))]
    elif ext == ".xml":
        v.append(("deep XML", b"<d>" * 300000 + b"</d>" * 300000))
    elif ext == ".lua":
        v.append(("deep Lua pattern",
                  b'pcall(string.find, ("a"):rep(10), ("a?"):rep(2000000))\n' + data))
    elif ext == ".rdf":
        # Seven descriptions beside it, each naming the next six times.
        folder = os.path.dirname(rel)
        fan = lambda n: "".join("lod=fan%d.rdf,%d\n" % (n, 10 * (k + 1)) for k in range(6)).encode()
        extra = {os.path.join(folder, "fan%d.rdf" % n): data.rstrip(b"\n") + b"\n" + (fan(n + 1) if n < 7 else b"")
                 for n in range(1, 8)}
        v.append(("lower-detail fan-out", (data.rstrip(b"\n") + b"\n" + fan(1), extra)))
    elif ext == ".tga":
        v += [("16-bit with alpha", tga_16_bit(data)), ("32-bit BMP with padding", bmp_32_bit(data))]
    return [(name, damaged) for name, damaged in v if damaged is not None]


# What may stand at a file's name but is not a file a reader may read; each
# replaces the file in its run (see put_variant).
NON_FILES = ("directory", "FIFO", "link loop", "link to a device", "unreadable")


def variants(rel, data):
    v = [("half", data[:len(data) // 2]), ("few bytes", data[:5]), ("empty", b""),
         ("all NUL", bytes(len(data)))]
    for i in range(3):
        rng = random.Random(a.seed * 1000003 + zlib.crc32(rel.encode()) + i)
        b = bytearray(data)
        offsets = sorted(rng.randrange(len(b)) for _ in range(4)) if b else []
        for o in offsets:
            b[o] ^= 0xFF
        v.append(("flip @" + ",".join(map(str, offsets)), bytes(b)))
    h = huge(rel, data)
    if h is not None:
        v.append(("huge count", h))
    v += hostile(rel, data)
    # Only the variants that differ from the file and from each other.
    seen = {data}
    kept = []
    for name, damaged in v:
        if isinstance(damaged, tuple) or damaged not in seen:
            seen.add(damaged if not isinstance(damaged, tuple) else None)
            kept.append((name, damaged))
    kept += [(name, None) for name in NON_FILES]
    if a.variants:
        kept = [(name, damaged) for name, damaged in kept if re.search(a.variants, name)]
    return kept


def put_variant(root, rel, name, damaged):
    """Puts the damaged file, or the non-file of that name, in place of the
    file; true when the run is to be made as a user the permissions hold
    for."""
    path = os.path.join(root, rel)
    if isinstance(damaged, tuple):
        damaged, others = damaged
        for other, content in others.items():
            with open(os.path.join(root, other), "wb") as f:
                f.write(content)
    if damaged is not None:
        with open(path, "wb") as f:
            f.write(damaged)
        return False
    if name == "unreadable":
        os.chmod(path, 0)
        if AS_ROOT:
            # The game's folder is the player's; the file is root's alone.
            for folder, dirs, files in os.walk(root):
                for entry in [folder] + [os.path.join(folder, n) for n in dirs + files]:
                    os.lchown(entry, NOBODY, NOBODY)
            os.chown(path, 0, 0)
            os.chmod(os.path.dirname(root), 0o755)
        return True
    os.remove(path)
    if name == "directory":
        os.mkdir(path)
    elif name == "FIFO":
        os.mkfifo(path)
    elif name == "link loop":
        os.symlink(os.path.basename(path) + ".loop", path)
        os.symlink(os.path.basename(path), path + ".loop")
    elif name == "link to a device":
        os.symlink("/dev/zero", path)
    return False


def names(text, rel):
    """Whether a "refused file" line names the file (or, for a script, a
    script error gives its file and line)."""
    for line in text.splitlines():
        m = (re.match(r"refused file (?:\d+: )?(.*?): ", line) or
             re.match(r"script error \d+: script [^:]*: (.*?\.lua):\d+:", line))
        if m:
            path = m.group(1).replace("\\", "/").lower().lstrip("./")
            if path and (rel.lower().endswith("/" + path) or rel.lower() == path):
                return True
    return False


def check_probe(what, result):
    """Stops the sweep when a run of the undamaged game did not get to its
    end or its frame cap (exit 0 or 2): the files it never opened would be
    left out of the sweep, and its transcript is what damaged runs are
    compared with."""
    rc, _, err = result
    if rc not in (0, 2):
        ended = "did not end within the time limit" if rc is None else "ended with exit %s" % rc
        sys.exit("damage_sweep: %s of the undamaged game %s:\n%s" % (what, ended, err[-2000:]))


# Damaged variants that are valid input: a silent run with a transcript that
# differs from the undamaged game's is a fault unless it is listed here, by
# file (a regular expression over its path in the game folder) and variant,
# with the reason the damaged file is still a file of its kind. The sweep
# fails on any other such run, so the list can only shrink.
VALID = [
    (r"\.lua$", r"^(empty|few bytes)$",
     "an empty Lua script, or one of a comment, is a script that does nothing"),
    (r"\.lua$", r"^(half|huge count)$",
     "a Lua script that still compiles (cut at a whole statement, or with a number made huge) is a "
     "script: what it then does is the script's own, and a script that fails says so as a script error"),
    (r"/texts\.txt$", r"^(empty|few bytes)$",
     "a texts file that is empty, or a comment alone, lists no texts; the screens show their keys"),
    (r"/texts\.txt$", r"^flip ",
     "flipped bytes inside the texts are other characters of the same texts: any bytes but a zero byte "
     "are text"),
    (r"/levels/[^/]*\.lvl$", r"^flip ",
     "flipped bytes in the numbers of a level file are other finite numbers (places, turns, scales, path "
     "points): the file keeps its layout and every count"),
    (r"_enemy\.rdf$|democar\.rdf$", r"^flip ",
     "flipped bytes in the key of the description line make a key of no meaning, which a description "
     "ignores outside its sections (keys of other tools are so passed over)"),
    (r"/hud1024\.int$", r"^half$",
     "half the race screen ends after a whole window line: a screen of fewer windows is a screen "
     "(the layout has no count or end mark to miss)"),
]


def valid_reason(rel, variant):
    for path, which, reason in VALID:
        if re.search(path, rel) and re.search(which, variant):
            return reason
    return None


SANITIZER = re.compile(r"ERROR: (Address|Leak)Sanitizer|runtime error:|SUMMARY: UndefinedBehaviorSanitizer")

# The scratch folder is emptied only when the sweep made it (its marker is
# there), it is empty, or it is the default one.
MARKER = OUT + "/.damage-sweep"
for program in (RUNNER, GAMEDATA):
    if not os.access(program, os.X_OK):
        sys.exit("damage_sweep: no %s (scripts/damage_sweep.sh builds it)" % program)
if (os.path.lexists(OUT) and OUT != os.path.abspath("build/damage-sweep") and not os.path.isfile(MARKER)
        and (os.path.islink(OUT) or not os.path.isdir(OUT) or os.listdir(OUT))):
    sys.exit("damage_sweep: %s: not a folder of the sweep's and not empty; give a new or empty folder" % OUT)

# The game, a copy that played the demo once (for the saves) and the files read.
shutil.rmtree(OUT, ignore_errors=True)
os.makedirs(OUT + "/runs")
open(MARKER, "w").close()
base = OUT + "/base"
if subprocess.run([GAMEDATA, base]).returncode != 0:
    sys.exit("damage_sweep: gamedata failed")
played = OUT + "/played"
shutil.copytree(base, played)
rc, _, err = run(played, timeout=a.timeout * 5)
if rc != 0:
    sys.exit("damage_sweep: the undamaged demo did not run through (exit %s):\n%s" % (rc, err[-2000:]))

work = OUT + "/probe"
shutil.copytree(base, work)
check_probe("the traced run of the start list",
            run(work, frames=a.frames, trace=OUT + "/trace-start.txt", timeout=a.timeout * 5))
start_files = files_read(OUT + "/trace-start.txt", work)
shutil.rmtree(work)
shutil.copytree(played, work)
check_probe("the traced run of the continue list",
            run(work, start=CONTINUE, trace=OUT + "/trace-continue.txt", timeout=a.timeout * 5))
cont_files = {f for f in files_read(OUT + "/trace-continue.txt", work) if kind_of(f) == "saves"} - start_files
shutil.rmtree(work)
if not start_files:
    sys.exit("damage_sweep: the traced run of the start list opened no file of the game (see %s)"
             % (OUT + "/trace-start.txt"))

jobs = []
for rel in sorted(start_files | cont_files):
    if a.only and not re.search(a.only, rel):
        continue
    mode = "start" if rel in start_files else "continue"
    with open(os.path.join(base if mode == "start" else played, rel), "rb") as f:
        data = f.read()
    for name, damaged in variants(rel, data):
        jobs.append((rel, mode, name, damaged))
print("damage_sweep: %d files, %d runs, %d side by side, frame cap %d" %
      (len(start_files | cont_files), len(jobs), a.jobs, a.frames), flush=True)

# The undamaged runs, to tell a harmless damage from a silent refusal.
expected = {}
for mode, root in (("start", base), ("continue", played)):
    tmp = OUT + "/expect-" + mode
    shutil.copytree(root, tmp)
    expected[mode] = run(tmp, start=CONTINUE if mode == "continue" else None,
                         frames=a.frames if mode == "start" else None, timeout=a.timeout * 5)
    check_probe("the run of the %s list" % mode, expected[mode])
    shutil.rmtree(tmp)


def one(index, job):
    rel, mode, name, damaged = job
    root = "%s/runs/%04d" % (OUT, index)
    shutil.copytree(base if mode == "start" else played, root)
    unprivileged = put_variant(root, rel, name, damaged)
    rc, out, err = run(root, start=CONTINUE if mode == "continue" else None,
                       frames=a.frames if mode == "start" else None, timeout=a.timeout,
                       unprivileged=unprivileged)
    shutil.rmtree(root)
    both = out + err
    if SANITIZER.search(both):
        verdict = "sanitizer"
    elif rc is None:
        verdict = "hang"
    elif rc < 0:
        verdict = "crash"
    elif names(both, rel):
        verdict = "named"
    elif rc in (0, 2):
        verdict = "silent"
    else:
        verdict = "other"
    same = (rc, out) == expected[mode][:2]
    if verdict != "named":
        with open(root + ".out", "w") as f:
            f.write(out)
        with open(root + ".err", "w") as f:
            f.write(err)
    return index, rel, name, verdict, rc, same, err.strip().splitlines()[-1:] if err.strip() else []


results = []
with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool, open(OUT + "/runs.tsv", "w") as index_file:
    for r in pool.map(lambda ij: one(*ij), enumerate(jobs)):
        results.append(r)
        index_file.write("%04d\t%s\t%s\t%s\t%s\n" % r[:5])
        index_file.flush()

COLUMNS = ["sanitizer", "hang", "crash", "named", "silent", "other"]
table = collections.OrderedDict()
for _, rel, _, verdict, _, _, _ in results:
    row = table.setdefault(kind_of(rel), collections.Counter())
    row["variants"] += 1
    row[verdict] += 1
print()
print("%-22s %8s" % ("kind", "variants") + "".join("%10s" % c for c in COLUMNS))
total = collections.Counter()
for kind in sorted(table):
    row = table[kind]
    total.update(row)
    print("%-22s %8d" % (kind, row["variants"]) + "".join("%10d" % row[c] for c in COLUMNS))
print("%-22s %8d" % ("all", total["variants"]) + "".join("%10d" % total[c] for c in COLUMNS))
differing = [r for r in results if r[3] == "silent" and not r[5]]
explained = [r for r in differing if valid_reason(r[1], r[2])]
unexplained = [r for r in differing if not valid_reason(r[1], r[2])]
print("silent with a different transcript: %d" % len(explained))
for index, rel, name, _, _, _, _ in explained:
    print("  %04d %-40s %-24s valid input: %s" % (index, rel, name, valid_reason(rel, name)))
print("silent with a different transcript and no reason it is valid input: %d" % len(unexplained))
for index, rel, name, _, rc, _, _ in unexplained:
    print("  %04d %-40s %-24s exit %s" % (index, rel, name, rc))

for title, wanted in (("faulty runs (sanitizer, hang, crash)", ("sanitizer", "hang", "crash")),
                      ("silent runs", ("silent",)), ("other exits", ("other",))):
    rows = [r for r in results if r[3] in wanted]
    print("\n%s: %d" % (title, len(rows)))
    for index, rel, name, verdict, rc, same, last in rows:
        note = "transcript as undamaged" if same else "transcript differs"
        print("  %04d %-40s %-24s %-9s exit %-4s %s%s" % (index, rel, name, verdict, rc, note,
                                                       ("  | " + last[0][:100]) if last and verdict != "silent" else ""))
print("\ntranscripts of the runs above: %s/runs/NNNN.out and .err" % OUT)
sys.exit(1 if total["sanitizer"] + total["hang"] + total["crash"] + len(unexplained) else 0)
