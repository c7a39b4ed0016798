#!/usr/bin/env python3
"""End-to-end cases: run a self-extracting file made by the packer and check
its standard output, standard error, exit status and files.

The same table runs against the Linux build and, through Wine, against the
Windows build:

  run_e2e.py --packer ZARK --stub ZARKSFX [--wine WINE64 [--locale LOCALE]]

With --wine the stub is the Windows .exe and every run goes through Wine,
whose ANSI code page follows the locale: ja_JP.UTF-8 (the default) gives
code page 932, en_US.UTF-8 code page 1252.
"""
import argparse
import os
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

import independent_check
from link_cases import link_cases

BANNER = ("Self-extract file created by ZARK Version 1.3\n"
          "   zark: free software; extracts the archive appended to this program.")
USAGE = ("\nusage : archive.exe [command]\n\n commands :\n"
         "   e[eqyf][w=<dir>] - Extract files  l[v]  - List files\n"
         "   t[qf] - Test files\n\n options :\n"
         "   e     - Exclude pathnames     q     - Quiet operation\n"
         "   y     - Skip yes/no question  f     - Force. execute regardless of errors\n"
         "   v     - Verbose               w=<dir>  - specify extract directory\n")


class Runner:
    def __init__(self, args):
        self.packer = os.path.abspath(args.packer)
        self.stub = os.path.abspath(args.stub)
        self.wine = args.wine
        self.env = dict(os.environ)
        self.env["TZ"] = "UTC"
        if self.wine:
            self.env.update(WINEDEBUG="-all", LC_ALL=args.locale)
        self.failures = 0
        self.passed = 0
        if self.wine:
            # Keep one Wine server for the whole run (each start is slow), and
            # let a new prefix finish its set-up before the first case.
            server = os.path.join(os.path.dirname(self.wine), "wineserver")
            # Wine's own service processes outlive a run: start them here with
            # no pipe of ours, or they would hold a case's output open.
            quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run([self.wine, "wineboot", "-i"], env=self.env, **quiet)
            subprocess.run([server, "-w"], env=self.env, **quiet)
            subprocess.run([server, "-p"], env=self.env, **quiet)
            subprocess.run([self.wine, self.stub, "l"], env=self.env, **quiet)

    def close(self):
        if self.wine:
            server = os.path.join(os.path.dirname(self.wine), "wineserver")
            subprocess.run([server, "-k"], env=self.env)

    def pack(self, out, sources, cwd, *options):
        if "--stub" not in options:
            options = ("--stub", self.stub) + options
        if "--target" not in options and not self.wine:
            options = ("--target", "linux") + options  # the stub is the Linux one
        cmd = [self.packer, "create"] + list(options) + [out] + list(sources)
        r = subprocess.run(cmd, cwd=cwd, capture_output=True, env=self.env)
        if r.returncode != 0:
            raise RuntimeError("packing failed: %s\n%s" % (cmd, r.stderr.decode(errors="replace")))
        os.chmod(out, 0o755)
        return out

    def run(self, program, args, cwd, stdin=b"", env=None):
        cmd = ([self.wine] if self.wine else []) + [program] + list(args)
        for attempt in range(2):
            try:
                r = subprocess.run(cmd, cwd=cwd, input=stdin, capture_output=True,
                                   env=dict(self.env, **(env or {})), timeout=120)
            except subprocess.TimeoutExpired:
                # Wine's first start on a loaded machine has once stalled
                # past the limit (the same case passed at once on its
                # own): try once more, and a second stall fails the run.
                if not self.wine or attempt == 1:
                    raise
                print("NOTE wine timed out for %s; trying once more" % (args,))
                continue
            # The program exits with 0 or 1; any other status under Wine is
            # Wine failing to start it (seen once on a prefix just made).
            # Say so, and try once more.
            if not self.wine:
                break
            if r.returncode == 0 or (r.returncode == 1 and (r.stdout or r.stderr)):
                break
            # The program says something whenever it fails: exit 1 without
            # a word is Wine failing to start it too (seen under load).
            print("NOTE wine exited %d for %s: %r" % (r.returncode, args, r.stderr[-500:]))
        out = r.stdout.replace(b"\r\n", b"\n")
        err = r.stderr.replace(b"\r\n", b"\n")
        return r.returncode, out, err

    def program_name(self, path):
        """The archive path as the program prints it."""
        if not self.wine:
            return path
        return "Z:" + path.replace("/", "\\")

    def check(self, name, condition, detail=""):
        if condition:
            self.passed += 1
        else:
            self.failures += 1
            print("FAIL %s %s" % (name, detail))


def make_tree(root):
    os.makedirs(os.path.join(root, "src", "sub"))
    with open(os.path.join(root, "src", "a.txt"), "wb") as f:
        f.write(b"hello, world\n" * 100)
    with open(os.path.join(root, "src", "sub", "b.bin"), "wb") as f:
        f.write(bytes(range(256)) * 10)
    with open(os.path.join(root, "src", "empty"), "wb"):
        pass


FIXED_TIME = 981173106  # 2001-02-03 04:05:06 UTC


def names_and_times_cases(r, work):
    """Japanese names, write times and the read-only attribute survive a
    round trip through the packer and the extractor."""
    src = os.path.join(work, "jp")
    os.makedirs(os.path.join(src, "日本"))
    files = {"日本/語.txt": b"nihongo\n", "ro.txt": b"read only\n", "ｶﾅ.txt": b"half-width\n"}
    for name, data in files.items():
        path = os.path.join(src, name)
        with open(path, "wb") as f:
            f.write(data)
        os.utime(path, (FIXED_TIME, FIXED_TIME))
    os.chmod(os.path.join(src, "ro.txt"), 0o444)
    encodings = ["sjis", "eucjp", "utf8", "ucs4"]
    formats = [("magic", e) for e in encodings] + [("signature", "sjis")]
    for fmt, enc in formats:
        label = "%s/%s" % (fmt, enc)
        sfx = r.pack(os.path.join(work, "jp-%s-%s.exe" % (fmt, enc)), ["日本", "ro.txt", "ｶﾅ.txt"], src,
                     "--encoding", enc, "--format", fmt)
        d = tempfile.mkdtemp(dir=work)
        code, out, err = r.run(sfx, ["eq"], d)
        got = tree_files(d)
        r.check("names %s" % label, code == 0 and all(got.get(n) == b for n, b in files.items()),
                repr((code, err, sorted(got))))
        if code != 0:
            continue
        r.check("write time %s" % label, int(os.stat(os.path.join(d, "日本/語.txt")).st_mtime) == FIXED_TIME)
        if fmt == "magic":
            mode = os.stat(os.path.join(d, "ro.txt")).st_mode
            r.check("read-only %s" % label, mode & 0o222 == 0, oct(mode))
        os.chmod(os.path.join(d, "ro.txt"), 0o644)
        code, out, err = r.run(sfx, ["l"], d)
        r.check("list %s" % label, code == 0 and b"2001/02/03" in out, repr((code, out, err)))


def mode_cases(r, work):
    """Permission bits round-trip on Linux, masked by the umask: an
    executable script, a private file, a read-only file, a private folder
    and a folder closed to writes, which gets its bits once it is filled
    (run as an unprivileged user where the tests run as root, who writes
    anywhere). The .exe extracts the same archive as any other, the
    read-only attribute kept."""
    src = os.path.join(work, "src")
    modes = {"tree": 0o755, "tree/run.sh": 0o755, "tree/key": 0o600, "tree/ro.txt": 0o444,
             "tree/private": 0o700, "tree/private/notes": 0o640, "tree/shut": 0o555, "tree/shut/in": 0o644}
    folders = ("tree", "tree/private", "tree/shut")
    as_user = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] if os.geteuid() == 0 else []
    if as_user:
        os.chmod(os.path.dirname(work), 0o711)
        os.chmod(work, 0o711)
    files = [n for n in modes if n not in folders]
    for name in modes:
        path = os.path.join(src, name)
        if name in folders:
            os.makedirs(path, exist_ok=True)
        else:
            with open(path, "wb") as f:
                f.write(name.encode() + b"\n")
    for name, mode in sorted(modes.items(), key=lambda m: -len(m[0])):
        os.chmod(os.path.join(src, name), mode)
    sfx = r.pack(os.path.join(work, "modes.exe"), ["tree"], src)
    for umask in ((0o022, 0o027) if not r.wine else (0o022,)):
        d = tempfile.mkdtemp(dir=work)
        os.chmod(d, 0o777)
        if r.wine:
            code, out, err = r.run(sfx, ["eq"], d)
        else:
            command = as_user + ["/bin/sh", "-c", "umask %03o; exec \"$0\" eq" % umask, sfx]
            code, out, err = r.run(command[0], command[1:], d)
        got = tree_files(d)
        r.check("modes %03o: extracted" % umask, code == 0 and err == b"" and
                all(got.get(n) == n.encode() + b"\n" for n in files), repr((code, err, sorted(got))))
        found = {n: os.stat(os.path.join(d, n)).st_mode & 0o7777 for n in modes if os.path.exists(os.path.join(d, n))}
        if r.wine:
            # Windows has no such bits: only the read-only attribute shows.
            r.check("modes under wine: read-only kept", found.get("tree/ro.txt", 0o222) & 0o222 == 0 and
                    all(m & 0o200 for n, m in found.items() if n != "tree/ro.txt"), repr(found))
        else:
            want = {n: m & ~umask for n, m in modes.items()}
            r.check("modes %03o" % umask, found == want,
                    repr(sorted((n, oct(found.get(n, 0)), oct(m)) for n, m in want.items())))
    if r.wine:
        return
    # A date beyond the 32-bit time field: stored whole without a word,
    # listed with its year and given back to the extracted file.
    late = os.path.join(src, "late.txt")
    with open(late, "wb") as f:
        f.write(b"late\n")
    os.utime(late, (4102444800, 4102444800))  # 2100-01-01
    p = subprocess.run([r.packer, "create", "--target", "linux", "--stub", r.stub, os.path.join(work, "late.run"), "late.txt"], cwd=src,
                       capture_output=True, env=r.env)
    r.check("late date: packed quietly", p.returncode == 0 and b"late.txt" not in p.stderr,
            repr((p.returncode, p.stderr)))
    code, out, err = r.run(os.path.join(work, "late.run"), ["l"], work)
    r.check("late date: listed", code == 0 and b"2100/01/01" in out, repr((code, out, err)))
    d = tempfile.mkdtemp(dir=work)
    code, out, err = r.run(os.path.join(work, "late.run"), ["eq"], d)
    r.check("late date: restored", code == 0 and os.stat(os.path.join(d, "late.txt")).st_mtime == 4102444800,
            repr((code, err)))


def creation_mode_cases(r, work):
    """Linux: a private file, the temporary file that replaces one and a
    private folder are made with their final bits by the creating call
    itself (traced with strace), so that no one else can open them while
    they are written; a folder made on the way to a file listed before its
    folder's own entry is made open to its owner only, and gets the usual
    bits at the end. A folder listed after the folder inside it (p/q before
    p, p closed to everyone) still has both finished, deepest first, by an
    unprivileged user."""
    if r.wine:
        return
    src = os.path.join(work, "src")
    for name in ("tree/private", "p/q"):
        os.makedirs(os.path.join(src, name))
    for name, data, mode in (("tree/key", b"secret\n", 0o600), ("tree/private/notes", b"notes\n", 0o640)):
        with open(os.path.join(src, name), "wb") as f:
            f.write(data)
        os.chmod(os.path.join(src, name), mode)
    os.chmod(os.path.join(src, "tree/private"), 0o700)
    os.chmod(os.path.join(src, "tree"), 0o755)
    umask = os.umask(0)
    os.umask(umask)
    # The file before its folder: the folder is made on the way to it. ZAR
    # keeps the order given, which the solid method changes.
    sfx = r.pack(os.path.join(work, "private.run"), ["tree/private/notes", "tree"], src, "-m", "zar")
    d = tempfile.mkdtemp(dir=work)
    trace = os.path.join(work, "trace")

    def traced(args, stdin=b""):
        code, out, err = r.run("strace", ["-f", "-qq", "-o", trace, "-e", "trace=openat,mkdirat,mkdir",
                                          sfx] + args, d, stdin)
        with open(trace) as f:
            return code, err, f.read()

    def created(calls, name):
        """The mode argument of each creating call of `name`."""
        found = re.findall(r'(?:openat|mkdirat)\(\d+, "%s", [^)]*?(0\d+)\)' % re.escape(name), calls)
        return [int(m, 8) for m in found]

    code, err, calls = traced(["eq"])
    r.check("created private: extracted", code == 0 and err == b"", repr((code, err)))
    r.check("created private: new file", created(calls, "key") == [0o600], calls)
    r.check("created private: folder on the way", created(calls, "private") == [0o700], calls)
    modes = {n: os.stat(os.path.join(d, n)).st_mode & 0o777 for n in ("tree", "tree/private", "tree/key")}
    r.check("created private: final bits", modes == {"tree": 0o755 & ~umask, "tree/private": 0o700,
                                                      "tree/key": 0o600}, repr(modes))
    code, err, calls = traced(["e"], b"y\n" * 2)
    temporaries = re.findall(r'openat\(\d+, "(\.zark-[^"]*)", [^)]*?(0\d+)\)', calls)
    # notes (0640), then key (0600)
    r.check("created private: replacing", code == 0 and
            [int(m, 8) for _, m in temporaries] == [0o640 & ~umask, 0o600], repr((code, err, temporaries)))
    # A folder made on the way to a file whose folder has no entry of its
    # own ends with the bits of any new folder.
    sfx = r.pack(os.path.join(work, "deep.run"), ["tree/private/notes"], src)
    d = tempfile.mkdtemp(dir=work)
    code, out, err = r.run(sfx, ["eq"], d)
    modes = [os.stat(os.path.join(d, n)).st_mode & 0o777 for n in ("tree", "tree/private")]
    r.check("made folders widened", code == 0 and modes == [0o777 & ~umask] * 2, repr((code, err, modes)))

    if os.geteuid() != 0:
        return  # p, closed to everyone, can be packed by root only
    os.chmod(os.path.join(src, "p/q"), 0o555)
    os.chmod(os.path.join(src, "p"), 0o000)
    sfx = r.pack(os.path.join(work, "closed.run"), ["p/q", "p"], src)
    os.chmod(os.path.join(src, "p"), 0o700)
    os.chmod(os.path.dirname(work), 0o711)
    os.chmod(work, 0o711)
    d = tempfile.mkdtemp(dir=work)
    os.chmod(d, 0o777)
    command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/bin/sh", "-c",
               "umask 022; exec \"$0\" eq", sfx]
    code, out, err = r.run(command[0], command[1:], d)
    os.chmod(os.path.join(d, "p"), 0o700)  # to look inside as root does anyway
    modes = [os.stat(os.path.join(d, n)).st_mode & 0o777 for n in ("p/q",)]
    r.check("deepest first", code == 0 and err == b"" and modes == [0o555], repr((code, err, modes)))


def target_beside_victim(work, name):
    """A fresh target folder `name` and beside it a folder "outside" holding
    one file, "victim", that no extraction into the target may reach."""
    d = tempfile.mkdtemp(dir=work)
    target, outside = os.path.join(d, name), os.path.join(d, "outside")
    os.makedirs(target)
    os.makedirs(outside)
    with open(os.path.join(outside, "victim"), "wb") as f:
        f.write(b"outside")
    return target, outside


def victim_untouched(outside):
    return (os.path.isdir(outside) and os.listdir(outside) == ["victim"] and
            open(os.path.join(outside, "victim"), "rb").read() == b"outside")


def tree_files(root):
    found = {}
    for base, dirs, files in os.walk(root):
        for d in dirs:
            found[os.path.relpath(os.path.join(base, d), root) + "/"] = None
        for f in files:
            p = os.path.join(base, f)
            with open(p, "rb") as fh:
                found[os.path.relpath(p, root)] = fh.read()
    return found


def command_line_cases(r, work):
    src = os.path.join(work, "tree")
    make_tree(src)
    sfx = r.pack(os.path.join(work, "sfx.exe"), ["src"], src)
    shown = r.program_name(sfx).encode()
    archive_line = b"\nArchive name : " + shown + b" (5 files archived)\n"
    expected_tree = tree_files(src)

    def fresh():
        d = tempfile.mkdtemp(dir=work)
        return d

    usage = (BANNER + USAGE).encode()
    for args in (["e", "t"], ["tv"], ["lq"], ["="], ["=D:\\out"], ["ew=a=b"], ["z"], ["ex!"]):
        code, out, err = r.run(sfx, args, fresh())
        r.check("usage %r" % args, code == 1 and out == b"" and err == usage,
                "code=%d out=%r err=%r" % (code, out, err))

    # Extraction with the defaults: no argument, an empty one, and the letters
    # in either case.
    for args in ([], [""], ["E"], ["x"], ["ex"], ["xx"], ["ef="]):
        d = fresh()
        code, out, err = r.run(sfx, args, d)
        r.check("extract %r status" % args, code == 0, "code=%d err=%r" % (code, err))
        r.check("extract %r banner" % args, err == BANNER.encode(), repr(err))
        r.check("extract %r archive line" % args, out.startswith(archive_line), repr(out[:200]))
        r.check("extract %r files" % args, tree_files(d) == expected_tree, repr(sorted(tree_files(d))))
        r.check("extract %r progress" % args, b"\rUnpacking src\\a.txt  0 %" in out and b"CRC pass\n" in out,
                repr(out))

    # Quiet: nothing on either stream.
    for args in (["eq"], ["eQ"]):
        d = fresh()
        code, out, err = r.run(sfx, args, d)
        r.check("quiet %r" % args, code == 0 and out == b"" and err == b"" and tree_files(d) == expected_tree,
                "code=%d out=%r err=%r" % (code, out, err))

    # Test command.
    for args, quiet in ((["t"], False), (["T"], False), (["t=D:\\out"], False), (["tq"], True)):
        d = fresh()
        code, out, err = r.run(sfx, args, d)
        r.check("test %r status" % args, code == 0, "code=%d err=%r" % (code, err))
        if quiet:
            r.check("test %r quiet" % args, out == b"" and err == b"", repr((out, err)))
        else:
            r.check("test %r output" % args, out.startswith(archive_line) and
                    b"\rTesting       src\\a.txt  100 %\n" in out, repr(out))
        r.check("test %r writes nothing" % args, os.listdir(d) == [], repr(os.listdir(d)))

    # List: the short layout prints neither banner nor archive line.
    code, out, err = r.run(sfx, ["l"], fresh())
    r.check("list short", code == 0 and err == b"" and out.startswith(
        b"       compressed    original       date  filename\n" + b"=" * 76 + b"\n"), repr((code, out, err)))
    code, out, err = r.run(sfx, ["lv"], fresh())
    r.check("list verbose", code == 0 and err == BANNER.encode() and out.startswith(
        archive_line + b"  filename\n"), repr((code, out, err)))

    # Directory letter: w with a directory extracts there; without w the
    # directory is recorded but not used.
    d = fresh()
    code, out, err = r.run(sfx, ["ew=out\\deep"], d)
    r.check("ew=dir", code == 0 and tree_files(os.path.join(d, "out", "deep")) == expected_tree,
            repr((code, err, sorted(tree_files(d)))))
    d = fresh()
    code, out, err = r.run(sfx, ["ew=o1/o2/o3"], d)
    r.check("ew=dir with slashes", code == 0 and tree_files(os.path.join(d, "o1", "o2", "o3")) == expected_tree,
            repr((code, err, sorted(tree_files(d)))))
    if not r.wine:
        # The program's own path goes to the system as it came: a folder
        # name may hold a backslash on Linux.
        odd = os.path.join(work, "back\\slash")
        os.makedirs(odd)
        shutil.copyfile(sfx, os.path.join(odd, "sfx.exe"))
        os.chmod(os.path.join(odd, "sfx.exe"), 0o755)
        d = fresh()
        code, out, err = r.run(os.path.join(odd, "sfx.exe"), ["eq"], d)
        r.check("own path with a backslash", code == 0 and tree_files(d) == expected_tree, repr((code, err)))
    d = fresh()
    code, out, err = r.run(sfx, ["e=elsewhere"], d)
    r.check("e=dir not used", code == 0 and tree_files(d) == expected_tree, repr((code, err, sorted(tree_files(d)))))

    # Excluded pathnames: every file straight into the target (directory
    # entries still make their directory there).
    d = fresh()
    code, out, err = r.run(sfx, ["eew=flat"], d)
    flat = tree_files(os.path.join(d, "flat"))
    r.check("ee flat", code == 0 and set(flat) == {"a.txt", "b.bin", "empty", "src/", "sub/"}, repr((code, err, sorted(flat))))

    # Extracting the same file twice in one place: existing directories are
    # fine; existing files are asked about.
    d = fresh()
    r.run(sfx, ["eq"], d)
    code, out, err = r.run(sfx, ["eq"], d, stdin=b"x\n\ny\nn\na\n")
    # "x" and an empty line ask again; "y" overwrites a.txt, "n" skips
    # empty, "a" overwrites b.bin and everything after it.
    r.check("overwrite answers", code == 0 and out.count(b"Overwrite file") == 5 and
            b"\nOverwrite file src\\a.txt ? (y/n/a) " in out, repr((code, out, err)))
    code, out, err = r.run(sfx, ["eq"], d, stdin=b"")
    r.check("overwrite at end of input", code == 0 and out.count(b"Overwrite file") == 1, repr((code, out, err)))
    code, out, err = r.run(sfx, ["eqy"], d)
    r.check("overwrite assumed", code == 0 and out == b"" and tree_files(d) == expected_tree, repr((code, out, err)))


def damaged_cases(r, work):
    src = os.path.join(work, "tree2")
    make_tree(src)
    shown = r.program_name

    # A program without an appended archive.
    bare = os.path.join(work, "bare.exe")
    shutil.copyfile(r.stub, bare)
    os.chmod(bare, 0o755)
    code, out, err = r.run(bare, ["l"], work)
    r.check("no archive", code == 1 and out == b"" and
            err == shown(bare).encode() + b": Archive corrupted !\n", repr((code, out, err)))

    # One byte of the executable part changed. The stub is padded so that the
    # damage falls on bytes the system's loader does not look at.
    padded = os.path.join(work, "padded-stub")
    with open(padded, "wb") as f:
        f.write(open(r.stub, "rb").read() + b"\0" * 64)
    bad = r.pack(os.path.join(work, "badexe.exe"), ["src"], src, "--stub", padded)
    damaged = bytearray(open(bad, "rb").read())
    damaged[os.path.getsize(padded) - 10] ^= 0xFF
    open(bad, "wb").write(damaged)
    code, out, err = r.run(bad, ["l"], work)
    r.check("damaged executable part", code == 1 and
            err == shown(bad).encode() + b": Something wrong with executable parts.\n", repr((code, out, err)))

    # One damaged entry gives one message: an original size lowered in
    # the header, so that the data decodes past it. Testing and extracting
    # both say the data does not check.
    sfx = r.pack(os.path.join(work, "short.exe"), ["a.txt"], os.path.join(src, "src"))
    data = bytearray(open(sfx, "rb").read())
    start = struct.unpack(">I", data[-4:])[0]
    header = start + struct.unpack(">H", data[start:start + 2])[0]  # the first entry's header
    data[header + 3:header + 7] = struct.pack(">I", 100)  # of 1,300 bytes
    open(sfx, "wb").write(data)
    for command in ("tq", "eq"):
        d = tempfile.mkdtemp(dir=work)
        code, out, err = r.run(sfx, [command], d)
        r.check("damaged entry: %s" % command, code == 1 and err.endswith(b"a.txt: CRC error detected.\n")
                and not os.listdir(d), repr((code, err)))

    # An empty catalogue.
    empty_dir = os.path.join(work, "nothing")
    os.makedirs(empty_dir)
    empty = r.pack(os.path.join(work, "empty.exe"), ["."], empty_dir)
    code, out, err = r.run(empty, ["l"], work)
    r.check("empty list", code == 0 and out == b"" and
            err == b"\nCould not find file in " + shown(empty).encode() + b"\n", repr((code, out, err)))
    code, out, err = r.run(empty, [], work)
    r.check("empty extract", code == 0 and out == b"\nArchive name : " + shown(empty).encode() +
            b" (0 files archived)\n", repr((code, out, err)))


def safety_cases(r, work):
    """Links, hard links and pipes in the target are never followed or
    written through; a failed or interrupted entry leaves the old file as it
    was and no temporary file."""
    src = os.path.join(work, "src")
    os.makedirs(os.path.join(src, "sub"))
    for name in ("f.txt", "sub/g.txt"):
        with open(os.path.join(src, name), "wb") as f:
            f.write(b"new\n")
    # ZAR keeps the walk's order, f.txt before sub, which the linked folder's
    # case needs: the solid method writes folders first.
    sfx = r.pack(os.path.join(work, "links.exe"), ["f.txt", "sub"], src, "-m", "zar")

    def link_file(out, outside):
        os.symlink(os.path.join(outside, "victim"), os.path.join(out, "f.txt"))

    def dangling(out, outside):
        os.symlink(os.path.join(outside, "missing"), os.path.join(out, "f.txt"))

    def link_folder(out, outside):
        os.symlink(outside, os.path.join(out, "sub"))

    def folder_link_file(out, outside):
        os.symlink(outside, os.path.join(out, "f.txt"))

    def hard_link(out, outside):
        os.link(os.path.join(outside, "victim"), os.path.join(out, "f.txt"))

    def pipe(out, outside):
        os.mkfifo(os.path.join(out, "f.txt"))

    # (label, set-up, Linux only, expected report, f.txt replaced)
    traps = [
        ("link at the file's name", link_file, False, b"", True),
        ("dangling link", dangling, False, b"", True),
        ("linked folder", link_folder, False, b"sub: Can't write to strage.\n", True),
        ("hard link", hard_link, False, b"", True),
        ("pipe at the file's name", pipe, True, b"f.txt: Permission denied.\n", False),
        # Windows moves no file over a link to a folder: it counts as the
        # folder there.
        ("link to a folder at the file's name", folder_link_file, False,
         b"f.txt: Permission denied.\n" if r.wine else b"", not r.wine),
    ]
    for label, set_up, linux_only, report, replaced in traps:
        if linux_only and r.wine:
            continue
        out, outside = target_beside_victim(work, "out")
        set_up(out, outside)
        code, o, err = r.run(sfx, ["eyq"], out)
        r.check("trap %s: outside untouched" % label, victim_untouched(outside), repr(os.listdir(outside)))
        r.check("trap %s: report" % label, err.endswith(report) and (code == 0) == (report == b""),
                repr((code, err)))
        f = os.path.join(out, "f.txt")
        if replaced:
            r.check("trap %s: replaced" % label, not os.path.islink(f) and open(f, "rb").read() == b"new\n")
        r.check("trap %s: no temporary file" % label, not [n for n in os.listdir(out) if ".zark" in n],
                repr(os.listdir(out)))

    # A damaged entry over an existing file: the old file stays as it was.
    data = bytes(range(256)) * 64
    with open(os.path.join(src, "data.bin"), "wb") as f:
        f.write(data)
    bad = r.pack(os.path.join(work, "bad.exe"), ["data.bin"], src, "--store")
    damaged = bytearray(open(bad, "rb").read())
    at = damaged.find(data)
    damaged[at + 1000] ^= 0xFF
    open(bad, "wb").write(damaged)
    d = tempfile.mkdtemp(dir=work)
    with open(os.path.join(d, "data.bin"), "wb") as f:
        f.write(b"old data")
    code, o, err = r.run(bad, ["eyq"], d)
    r.check("damaged entry keeps the old file", code == 1 and err.endswith(b"data.bin: CRC error detected.\n") and
            open(os.path.join(d, "data.bin"), "rb").read() == b"old data" and os.listdir(d) == ["data.bin"],
            repr((code, err, os.listdir(d))))

    if r.wine:
        # A name that Windows resolves as the short name of another file
        # (Wine's for longfilename.txt) is refused, and that file kept.
        import independent_check as ic
        d = tempfile.mkdtemp(dir=work)
        with open(os.path.join(d, "longfilename.txt"), "wb") as f:
            f.write(b"old")
        items = [ic.Item(["LONG~LMQ.TXT"], b"new\n", method=0), ic.Item(["good.txt"], b"good\n", method=0)]
        short = os.path.join(work, "short.exe")
        with open(short, "wb") as f:
            f.write(ic.self_extracting(open(r.stub, "rb").read(), ic.magic_archive(items, 1)))
        for args in (["eyf"], ["xf"]):
            os.makedirs(d, exist_ok=True)
            code, o, err = r.run(short, args, d, stdin=b"y\ny\n")
            r.check("short name %s" % args[0], err.endswith(b"LONG~LMQ.TXT: Permission denied.\n") and
                    b"Overwrite" not in o and sorted(os.listdir(d)) == ["good.txt", "longfilename.txt"] and
                    open(os.path.join(d, "longfilename.txt"), "rb").read() == b"old", repr((code, o, err, os.listdir(d))))
            os.remove(os.path.join(d, "good.txt"))
        return
    # A file-size limit below the entry: the write fails with a report, the
    # signal that would end the program is ignored.
    import resource
    good = r.pack(os.path.join(work, "good.exe"), ["data.bin"], src)
    d = tempfile.mkdtemp(dir=work)
    limit = lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))
    p = subprocess.run([good, "eqf"], cwd=d, capture_output=True, env=r.env, preexec_fn=limit, timeout=60)
    r.check("file-size limit", p.returncode == 1 and p.stderr == b"data.bin: No space on the Strage.\n" and
            os.listdir(d) == [], repr((p.returncode, p.stderr, os.listdir(d))))

    # Interrupted in the middle of an entry: the progress lines fill a pipe
    # that nobody reads, so the program stops inside the entry; the signal
    # then removes the temporary file and leaves the old one.
    long_name = "n" * 200
    with open(os.path.join(src, long_name), "wb") as f:
        f.write(os.urandom(40 << 20))
    big = r.pack(os.path.join(work, "big.exe"), [long_name], src, "--store")
    os.remove(os.path.join(src, long_name))
    # Every signal that ends a program and may be caught, over an existing
    # file (written to a temporary file) and as a new file (written under
    # its own name): the old file stays, the new one goes.
    catchable = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGPIPE, signal.SIGQUIT, signal.SIGUSR1,
                 signal.SIGUSR2, signal.SIGALRM, signal.SIGVTALRM, signal.SIGPROF, signal.SIGXCPU)
    for sig in catchable:
        for existing in (True, False):
            d = tempfile.mkdtemp(dir=work)
            if existing:
                with open(os.path.join(d, long_name), "wb") as f:
                    f.write(b"old")
            p = subprocess.Popen([big, "ey"], cwd=d, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, env=r.env)
            writing = lambda: [n for n in os.listdir(d) if ".zark" in n or (not existing and n == long_name)]
            deadline = time.time() + 20
            while time.time() < deadline and not writing():
                time.sleep(0.01)
            started = bool(writing())
            p.send_signal(sig)
            p.stdout.close()
            code = p.wait(timeout=20)
            left = os.listdir(d)
            kept = left == [long_name] and open(os.path.join(d, long_name), "rb").read() == b"old"
            r.check("interrupted by %s, %s" % (sig.name, "overwrite" if existing else "new file"),
                    started and code == 1 and (kept if existing else left == []), repr((started, code, left)))
    os.remove(big)


def windows_packer_cases(r, work):
    """zark.exe under Wine packs a tree with its own stub beside it (names
    of the console's code page, an empty folder, a read-only file, an old
    date); what it made lists, tests and extracts the same tree in zark.exe
    and in the program itself. -C and --exclude take their part."""
    if not r.wine:
        return
    packer = os.path.join(os.path.dirname(r.stub), "zark.exe")
    src = os.path.join(work, "src")
    files = {"tree/日本語/ファイル.txt": b"naiyou\n",
             "tree/numbers.txt": b"".join(b"%d\n" % i for i in range(20000)), "tree/ro.txt": b"read only\n", "tree/old.txt": b"1975\n", "tree/skip.tmp": b"left out\n"}
    for name, data in files.items():
        os.makedirs(os.path.dirname(os.path.join(src, name)), exist_ok=True)
        with open(os.path.join(src, name), "wb") as f:
            f.write(data)
    os.makedirs(os.path.join(src, "tree", "empty"))
    os.chmod(os.path.join(src, "tree", "ro.txt"), 0o444)
    os.utime(os.path.join(src, "tree", "old.txt"), (157766400, 157766400))
    want = {n: d for n, d in files.items() if not n.endswith(".tmp")}
    # Forward slashes, as many Windows users type them, in OUT and in -C.
    os.makedirs(os.path.join(work, "out"))
    out = os.path.join(work, "out", "made.exe")
    code, _, err = r.run(packer, ["create", "-q", "-C", "src/tree", "--exclude", "*.tmp", "out/made.exe", "."], work)
    r.check("zark.exe create", code == 0 and err == b"" and os.path.exists(out), repr((code, err)))
    code, listing, err = r.run(packer, ["list", out], work)
    r.check("zark.exe list", code == 0 and b"1975/01/01" in listing and b"skip.tmp" not in listing and
            listing.count(b"\n") == 4 + 6, repr((code, listing, err)))
    code, _, err = r.run(packer, ["test", "-q", out], work)
    r.check("zark.exe test", code == 0, repr((code, err)))
    with open(os.path.join(work, "list.txt"), "wb") as f:
        f.write(b"src/tree/ro.txt\r\nsrc/tree/old.txt\r\n")
    code, _, err = r.run(packer, ["create", "-q", "--plain", "--files-from", "list.txt", "listed.zark"], work)
    code, listing, err = r.run(packer, ["list", "listed.zark"], work) if code == 0 else (code, b"", err)
    r.check("zark.exe --files-from", code == 0 and b"src\\tree\\ro.txt" in listing and
            b"src\\tree\\old.txt" in listing, repr((code, listing, err)))
    for label, run in (("zark.exe extract", lambda d: r.run(packer, ["extract", "-q", out, d], work)),
                       ("its program", lambda d: r.run(out, ["xq"], d))):
        d = tempfile.mkdtemp(dir=work)
        code, _, err = run(d)
        got = tree_files(d)
        r.check(label + " extracts the tree", code == 0 and got == dict(
            {n[len("tree/"):]: data for n, data in want.items()}, **{"日本語/": None, "empty/": None}),
                repr((code, err, sorted(got))))
        r.check(label + " keeps the date and read-only", os.stat(os.path.join(d, "old.txt")).st_mtime == 157766400
                and not os.stat(os.path.join(d, "ro.txt")).st_mode & 0o222 if code == 0 else False)
    # OUT named as a device, also with an extension or through "..":
    # refused, and nothing is made.
    os.makedirs(os.path.join(work, "devices", "sub"))
    before = sorted(os.listdir(work))
    for name in ("NUL", "CON", "COM1", "COM\u00b9.exe", "CONOUT$", "CONIN$", "nul.exe", "lpt9.txt", "aux ",
                 "sub\\..\\NUL", "devices/sub/../PRN", "\\\\.\\NUL"):
        code, _, err = r.run(packer, ["create", "-q", "--plain", name, "list.txt"], work)
        r.check("OUT %r refused" % name, code == 1 and b"is a device name on Windows" in err and
                sorted(os.listdir(work)) == before and os.listdir(os.path.join(work, "devices", "sub")) == [],
                repr((code, err)))
    code, _, err = r.run(packer, ["create", "-q", "--plain", "NULL.zark", "list.txt"], work)
    r.check("OUT like a device name made", code == 0 and os.path.isfile(os.path.join(work, "NULL.zark")),
            repr((code, err)))


def force_status_cases(r, work):
    """With f the run goes on after a failed entry, and still fails: a
    damaged entry followed by a good one gives exit status 1, for extract
    and test, in the program and in zark's own commands."""
    ic = independent_check
    good = ic.Item(["good.txt"], b"good\n", method=0)
    bad = ic.Item(["bad.txt"], b"bad\n", method=0, crc=zlib.crc32(b"bad\n") ^ 1)
    sfx = os.path.join(work, "force.exe")
    with open(sfx, "wb") as f:
        f.write(ic.self_extracting(open(r.stub, "rb").read(), ic.magic_archive([bad, good], 1)))
    os.chmod(sfx, 0o755)
    runs = [("program ef", lambda d: r.run(sfx, ["eqf"], d), True),
            ("program tf", lambda d: r.run(sfx, ["tqf"], d), False)]
    if not r.wine:
        zark = lambda *a: lambda d: r.run(r.packer, list(a), d)
        runs += [("zark extract -f", zark("extract", "-q", "-f", sfx, "."), True),
                 ("zark test -f", zark("test", "-q", "-f", sfx), False)]
    for label, run, extracts in runs:
        d = tempfile.mkdtemp(dir=work)
        code, out, err = run(d)
        r.check("force status: %s" % label, code == 1 and err.endswith(b"bad.txt: CRC error detected.\n") and
                sorted(os.listdir(d)) == (["good.txt"] if extracts else []), repr((code, err, os.listdir(d))))


def thread_cases(r, work):
    """An entry of many blocks shows the same whether its blocks are decoded
    on one thread or on several: output with its progress lines, reports,
    exit status and the files left, intact and damaged."""
    src = os.path.join(work, "big")
    os.makedirs(src)
    rand = random.Random(5)
    words = [b"thread ", b"block ", b"order\n", b"stream "]
    text = b"".join(rand.choice(words) for _ in range(30000))
    data = text[:150000] + bytes(rand.getrandbits(8) for _ in range(70000)) + text[:80000]
    with open(os.path.join(src, "data.bin"), "wb") as f:
        f.write(data)
    # The ZAR method, whose blocks go to the workers; solid_cases compares
    # the threads for solid groups.
    sfx = r.pack(os.path.join(work, "big.exe"), ["data.bin"], src, "-m", "zar")
    whole = open(sfx, "rb").read()
    stub_size = os.path.getsize(r.stub)
    variants = [("intact", sfx)]
    for fraction in (0.08, 0.5, 0.95):
        damaged = bytearray(whole)
        damaged[stub_size + int((len(whole) - stub_size) * fraction)] ^= 0x5A
        path = os.path.join(work, "damaged-%d.exe" % int(fraction * 100))
        open(path, "wb").write(damaged)
        os.chmod(path, 0o755)
        variants.append(("damaged at %.1f" % fraction, path))

    def outcome(program, args, threads):
        d = os.path.join(work, "run-" + threads)
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
        code, out, err = r.run(program, args, d, env={"ZARK_THREADS": threads})
        return code, out, err, tree_files(d)

    for name, program in variants:
        for args in ([], ["t"]):
            serial = outcome(program, args, "1")
            threaded = outcome(program, args, "4")
            r.check("threads: %s %s" % (name, args), serial == threaded, repr((serial[:3], threaded[:3])))
            if name == "intact" and args == []:
                r.check("threads: intact data", serial[0] == 0 and serial[3].get("data.bin") == data,
                        repr(serial[:3]))


def tree_thread_cases(r, work):
    """Small entries decoded ahead on worker threads show the same as entries
    decoded in their turn: output with its progress lines and questions,
    reports, exit status and the files left, on an intact tree and on trees
    with a damaged entry, with and without force, over existing files
    answered n and y."""
    src = os.path.join(work, "many")
    rand = random.Random(7)
    words = [b"ahead ", b"entry ", b"turn\n", b"order ", b"tree "]
    for i in range(48):
        folder = os.path.join(src, "d%d" % (i // 12))
        os.makedirs(folder, exist_ok=True)
        size = 1000 + rand.randrange(7000)
        # One entry too large to be decoded ahead ends the look-ahead.
        if i == 20:
            size = 300000
        with open(os.path.join(folder, "f%02d.txt" % i), "wb") as f:
            f.write(b"".join(rand.choice(words) for _ in range(size // 5))[:size])
    # ZAR entries, which the look-ahead decodes; damage is placed by their
    # headers.
    sfx = r.pack(os.path.join(work, "many.exe"), ["d0", "d1", "d2", "d3"], src, "-m", "zar")
    whole = open(sfx, "rb").read()
    entries = {e["name"]: e for e in independent_check.load_archive(whole)["entries"]}
    variants = [("intact", sfx, None)]
    # Each change is made at an offset in the entry's header (original size
    # at 3, CRC-32 at 11) or in its stored data: a block that does not decode
    # (6), a wrong CRC-32 (6), output beyond the original size (6: damaged
    # data gives the code testing gives it), and a block header announcing
    # more than is stored (2, which ends even a forced run). An int flips bits, bytes replace.
    for what, name, in_data, at, change, report in (
            ("block", b"f09.txt", True, 30, 0x21, b"CRC error detected."),
            ("crc", b"f31.txt", False, 11, 0x01, b"CRC error detected."),
            ("size", b"f26.txt", False, 3, b"\0\0\0\x64", b"CRC error detected."),
            ("header", b"f40.txt", True, 0, b"\x7f\xff", b"Archive corrupted !")):
        e = entries[name]
        at += e["header_offset"] + (e["header_length"] if in_data else 0)
        damaged = bytearray(whole)
        if isinstance(change, int):
            damaged[at] ^= change
        else:
            damaged[at:at + len(change)] = change
        path = os.path.join(work, "many-%s.exe" % what)
        open(path, "wb").write(damaged)
        os.chmod(path, 0o755)
        variants.append(("damaged %s" % what, path, b"\\" + name + b": " + report + b"\n"))
    existing = {os.path.join("d0", "f03.txt"): b"old 3", os.path.join("d2", "f30.txt"): b"old 30"}

    def outcome(program, args, stdin, threads, before):
        d = os.path.join(work, "run-" + threads)
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
        for name, data in before.items():
            os.makedirs(os.path.dirname(os.path.join(d, name)), exist_ok=True)
            with open(os.path.join(d, name), "wb") as f:
                f.write(data)
        code, out, err = r.run(program, args, d, stdin=stdin, env={"ZARK_THREADS": threads})
        return code, out, err, tree_files(d)

    plain, forced, asked = (["x"], b"", {}), (["xf"], b"", {}), ([], b"n\ny\n", existing)
    for name, program, report in variants:
        runs = {"intact": [plain, asked], "damaged block": [plain, forced, asked]}.get(name, [plain, forced])
        for args, stdin, before in runs:
            serial = outcome(program, args, stdin, "1", before)
            ahead = outcome(program, args, stdin, "4", before)
            r.check("ahead: %s %s" % (name, args), serial == ahead, repr((serial[:3], ahead[:3])))
            if name == "intact" and args == ["x"]:
                r.check("ahead: intact tree", serial[0] == 0 and serial[3] == tree_files(src), repr(serial[:3]))
            if report and args == ["x"]:
                # The damaged entry in the middle is reported and ends the
                # run; the entries before it are there.
                r.check("ahead: %s fails midway" % name, serial[0] == 1 and serial[2].endswith(report) and
                        len(serial[3]) > 8, repr(serial[:3]))


def solid_cases(r, work):
    """Solid groups round trip a mixed tree (text, programs, empty files, an
    empty folder, a file larger than a group) on one thread and on several,
    with the same output; a damaged byte inside a group fails the rest of
    that group by name, and with force the next group is extracted."""
    src = os.path.join(work, "mixed")

    def write(path, data):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)

    os.makedirs(os.path.join(src, "empty folder"))
    os.makedirs(os.path.join(src, "bin"))
    rand = random.Random(11)
    words = [b"solid ", b"group ", b"stream\n", b"entry ", b"dictionary "]
    for i in range(30):
        write(os.path.join(src, "text", "t%02d.txt" % i),
              b"".join(rand.choice(words) for _ in range(rand.randrange(3000))))
    write(os.path.join(src, "empty"), b"")
    write(os.path.join(src, "text", "empty.txt"), b"")
    stub = open(r.stub, "rb").read()
    write(os.path.join(src, "bin", "program"), stub)
    write(os.path.join(src, "bin", "program-copy"), stub[::-1])
    # Larger than a group (64 MiB): a group of its own.
    line = b"".join(rand.choice(words) for _ in range(2000))
    write(os.path.join(src, "large.log"), (line * ((65 << 20) // len(line) + 1))[:65 << 20])
    sfx = r.pack(os.path.join(work, "mixed.exe"), ["mixed"], work, "-1")
    code, out, err = r.run(sfx, ["lv"], work)
    r.check("solid: listed as LZMA", code == 0 and out.count(b" LZMA ") == 33, repr((code, out[-400:], err)))

    def outcome(program, args, threads):
        d = os.path.join(work, "run-" + threads)
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
        code, out, err = r.run(program, args, d, env={"ZARK_THREADS": threads})
        return code, out, err, tree_files(os.path.join(d, "mixed"))

    serial = outcome(sfx, ["x"], "1")
    threaded = outcome(sfx, ["x"], "4")
    r.check("solid: round trip", serial[0] == 0 and serial[3] == tree_files(src) and "empty folder/" in serial[3],
            repr(serial[:3]))
    r.check("solid: threads show the same", serial == threaded, repr((serial[:3], threaded[:3])))

    whole = open(sfx, "rb").read()
    entries = independent_check.load_archive(whole)["entries"]
    first = [e for e in entries if e["name"] == b"t00.txt"][0]
    damaged = bytearray(whole)
    at = first["header_offset"] + first["header_length"] + first["compressed_size"] // 2
    damaged[at] ^= 0x5A
    path = os.path.join(work, "damaged.exe")
    open(path, "wb").write(damaged)
    os.chmod(path, 0o755)
    # Programs go last, in a group of their own behind the text's; the
    # large file goes before the text.
    for args, extracted in ((["xq"], False), (["xqf"], True)):
        for threads in ("1", "4"):
            code, out, err, files = outcome(path, args, threads)
            r.check("solid: damaged %s %s fails" % (args, threads),
                    code == 1 and (b"Archive corrupted !" in err or b"CRC error detected." in err) and b".txt:" in err,
                    repr((code, err)))
            r.check("solid: damaged %s %s next group" % (args, threads),
                    ("bin/program" in files) == extracted and "large.log" in files,
                    repr(sorted(files)))


def exact_names_cases(r, work):
    """Every name an archive holds reaches the disk exactly, whatever the
    ANSI code page: scripts of many languages, a character outside the Basic
    Multilingual Plane, and a path longer than 260 characters."""
    long_dirs = ["level%d-%s" % (i, "x" * 52) for i in range(5)]
    wide = ["日本語.txt", "é-café.txt", "Привет.txt", "Ελληνικά.txt", "한국어.txt", "😀-𠮷.txt",
            "/".join(long_dirs + ["終わり.txt"])]
    japanese = ["日本語.txt", "ｶﾀｶﾅ.txt", "表ソ能.txt"]
    for encoding, names in (("utf8", wide), ("ucs4", wide), ("sjis", japanese), ("eucjp", japanese)):
        src = os.path.join(work, "src-" + encoding)
        files = {}
        for i, name in enumerate(names):
            path = os.path.join(src, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            files[name] = ("%s %d\n" % (encoding, i)).encode()
            with open(path, "wb") as f:
                f.write(files[name])
        sfx = r.pack(os.path.join(work, "names-%s.exe" % encoding), sorted(os.listdir(src)), src,
                     "--encoding", encoding)
        d = tempfile.mkdtemp(dir=work)
        code, out, err = r.run(sfx, ["eq"], d)
        got = {k: v for k, v in tree_files(d).items() if v is not None}
        r.check("exact names %s" % encoding, code == 0 and got == files,
                repr((code, err, sorted(set(got) ^ set(files)))))


def hostile_name_cases(r, work):
    """Names that would leave the target, or that the system would take for
    something else than a name, once converted to the form the system
    receives: each one refused with a report, nothing made outside the
    target, and the entries after them still extracted."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import independent_check as ic
    both, windows, none = "both", "windows", "none"
    ucs4 = lambda text: b"".join(ic.struct.pack(">I", ord(c)) for c in text)
    # (archive encoding, stored name bytes, refused where, tag in the name)
    cases = [
        (1, b"..\xc0\xaf..\xc0\xafH01", both),        # overlong '/'
        (1, b"..\xc1\x9c..\xc1\x9cH02", both),        # overlong '\\'
        (1, b"\xc0\xae\xc0\xae\\H03", both),           # overlong '.'
        (1, b"C\xc0\xba\\H04", both),                  # overlong ':'
        (1, b"\xe0\x80\xaf\xe0\x80\xafH05", both),     # three-byte overlong '/'
        (1, b"\x80\xaf..\x80\xafH06", both),            # continuation byte as a lead, giving '/'
        (1, b"..\\H07", both),
        (1, b"../H08", both),
        (1, b"/tmp/H09", both),
        (1, b"\\H10", both),
        (1, b"C:H11", both),
        (1, b"C:\\H12", both),
        (1, b"\\\\server\\share\\H13", both),
        (1, b"H14.txt::$DATA", both),
        (1, b"a\\..\\..\\H15", both),
        (1, b"a\\\\H16", both),
        (1, b".\\H17", both),
        (1, b"H18\x00\\..\\..\\x", both),
        (1, b"H19.", windows),
        (1, b"H20 ", windows),
        (1, b"con.H21", windows),
        (1, b"NUL.H22", windows),
        (1, b"aux .H23", windows),
        (1, b"COM1.H24", windows),
        (1, b"lpt9.H25", windows),
        (1, "..¥..¥H26".encode(), none),          # U+00A5 is no separator in UTF-16
        (1, "H27\u009b[31m".encode(), none),      # a C1 control: shown as '?'
        (2, ucs4("../../H30"), both),
        (2, ucs4("C:\\H31"), both),
        (17, b"..\x5c..\x5cH40", both),
        (17, b"\x95\x5cH41", none),               # 表: trail byte 0x5C
        (18, b"../H50", both),
    ]
    scratch = tempfile.mkdtemp(dir=work)
    target = os.path.join(scratch, "a", "b", "box")
    os.makedirs(target)
    before = sorted(os.listdir(scratch))
    drive_c = os.path.join(os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine")), "drive_c")
    for encoding in (1, 2, 17, 18):
        items = [ic.Item(["x"], b"hostile\n", method=0, raw_name=name) for e, name, _ in cases if e == encoding]
        items.append(ic.Item(["good%d.txt" % encoding], b"good\n", method=0))
        archive = ic.magic_archive(items, encoding)
        sfx = os.path.join(scratch, "hostile-%d.exe" % encoding)
        with open(sfx, "wb") as f:
            f.write(ic.self_extracting(open(r.stub, "rb").read(), archive))
        os.chmod(sfx, 0o755)
        code, out, err = r.run(sfx, ["efy"], target)
        lines = err.split(b"\n")
        if encoding == 1:
            r.check("hostile: C1 control shown as '?'", b"H27?[31m" in out and b"\x9b" not in out, repr(out))
        r.check("hostile %d: later entries extracted, the run failed" % encoding,
                code == 1 and os.path.exists(os.path.join(target, "good%d.txt" % encoding)), repr((code, err)))
        for e, name, where in cases:
            if e != encoding:
                continue
            tag = re.search(rb"H\d\d", name.replace(b"\0", b"")).group(0)
            refused = where == both or (where == windows and bool(r.wine))
            reported = any(tag in line and line.endswith(b": Invalid parameter.") for line in lines)
            r.check("hostile %r: %s" % (name, "refused" if refused else "extracted"), reported == refused,
                    repr(err))
    # Nothing outside the target: the scratch folder holds what it held (and
    # the programs), and no tag appears above it, at the root, or on drive C.
    after = sorted(n for n in os.listdir(scratch) if not n.startswith("hostile-"))
    r.check("hostile: nothing beside the target", after == before and sorted(os.listdir(os.path.join(scratch, "a"))) == ["b"]
            and os.listdir(os.path.join(scratch, "a", "b")) == ["box"], repr(after))
    tags = [n.decode() for n in (b"H%02d" % i for i in range(1, 60))]
    for place in ("/", "/tmp", work, drive_c):
        found = [n for n in (os.listdir(place) if os.path.isdir(place) else []) if any(t in n for t in tags)]
        r.check("hostile: nothing in %s" % place, found == [], repr(found))


def linked_folder_cases(r, work):
    """A separator inside one component, wherever it comes from (the name
    field, one level of the stored directory, the locale's conversion), with
    a link to a folder outside planted at its place in the target: nothing
    outside is made or changed, the entry is refused, and the entries after
    it are still extracted."""
    import independent_check as ic
    pua_slash = "\ue06e"  # the single byte '/' in EUC-JP
    # (name components, is a folder, report, refused with pathnames left out)
    items = [
        (["sub/newfile"], False, b"sub/newfile: ", True),
        (["sub/victim"], False, b"sub/victim: ", True),
        (["sub\\newfile2"], False, b"sub\\newfile2: ", True),
        (["sub\\victim"], False, b"sub\\victim: ", True),
        (["sub/deeper", "deep.txt"], False, b"sub/deeper: ", False),
        (["sub/made"], True, b"sub/made: ", True),
        (["sub" + pua_slash + "victim"], False, None, True),
        (["sub" + pua_slash + "deeper2", "deep2.txt"], False, None, False),
    ]
    archive = [ic.Item(path, b"hostile\n", method=0, is_dir=is_dir) for path, is_dir, _, _ in items]
    archive.append(ic.Item(["good.txt"], b"good\n", method=0))
    sfx = os.path.join(work, "linked.exe")
    with open(sfx, "wb") as f:
        f.write(ic.self_extracting(open(r.stub, "rb").read(), ic.magic_archive(archive, 1)))
    os.chmod(sfx, 0o755)
    locales = [None] if r.wine else ["C.UTF-8", "ja_JP.EUC-JP", "ja_JP.SJIS"]
    # The question answered "y", and the questions skipped, with pathnames
    # kept and left out; forced, so that every entry is tried.
    for locale in locales:
        for args, answers in ((["xf"], b"y\n" * 10), (["eyf"], b""), (["eeyf"], b"")):
            target, outside = target_beside_victim(work, "target")
            os.symlink("../outside", os.path.join(target, "sub"))
            env = {"LC_ALL": locale} if locale else None
            code, out, err = r.run(sfx, args, target, stdin=answers, env=env)
            label = "linked folder %s %s" % (locale or "", args[0])
            r.check(label + ": outside untouched", victim_untouched(outside), repr((os.listdir(outside), err)))
            r.check(label + ": later entries extracted",
                    open(os.path.join(target, "good.txt"), "rb").read() == b"good\n", repr(err))
            for path, is_dir, report, flat in items:
                if report is None or (args[0] == "eeyf" and not flat):
                    continue
                r.check(label + ": %r refused" % path, any(report in line and line.endswith(b"strage.")
                                                           for line in err.split(b"\n")), repr(err))
            converted = locale == "ja_JP.EUC-JP"
            r.check(label + ": converted separator refused",
                    (b"sub/victim: " in err.replace(b"\\", b"/")) and
                    not any(n.startswith("sub\ue06e") for n in os.listdir(target)) if converted else True,
                    repr((err, os.listdir(target))))


def console_cases(r, work):
    """Names whose characters reach the terminal as controls only after the
    last conversion are shown with '?' in l, lv, t and x: the exact bytes of
    each name, and no control byte besides the newlines and the carriage
    returns of the progress lines."""
    import independent_check as ic
    # (stored UTF-8 name, shown: UTF-8, EUC-JP, Shift-JIS, Windows 932, Windows 1252)
    forms = [
        (b"C1\xc0\x9b[2J", b"C1\xc0?[2J", b"C1?[2J", b"C1?[2J", b"C1?[2J", b"C1?[2J"),
        (b"C2\x80\x8d\x80\x8a\x80\x88z", b"C2??????z", b"C2???z", b"C2???z", b"C2???z", b"C2???z"),
        (b"C3\x9bz", b"C3?z", b"C3?z", b"C3?z", b"C3?z", b"C3?z"),
        (b"C4\xc2\x9bz", b"C4?z", b"C4?z", b"C4?z", b"C4?z", b"C4?z"),
        (b"C5\xe2\x80\xaez", b"C5?z", b"C5?z", b"C5?z", b"C5?z", b"C5?z"),
        (b"C6\xe2\x81\xa6z", b"C6?z", b"C6?z", b"C6?z", b"C6?z", b"C6?z"),
        (b"C7\xee\x81\x9az", b"C7\xee\x81\x9az", b"C7?z", b"C7\xf0\x9bz", b"C7\xf0\x9bz", b"C7?z"),
        ("C8．．／z".encode(), "C8．．／z".encode(), b"C8\xa1\xa5\xa1\xa5\xa1\xbfz",
         b"C8\x81\x44\x81\x44\x81\x5ez", b"C8\x81\x44\x81\x44\x81\x5ez", b"C8???z"),
        ("C9\u2215z".encode(), "C9\u2215z".encode(), b"C9?z", b"C9?z", b"C9?z", b"C9?z"),
    ]
    items = [ic.Item(["x"], b"shown\n", method=0, raw_name=name) for name, *_ in forms]
    sfx = os.path.join(work, "console.exe")
    with open(sfx, "wb") as f:
        f.write(ic.self_extracting(open(r.stub, "rb").read(), ic.magic_archive(items, 1)))
    os.chmod(sfx, 0o755)
    if r.wine:
        column = {"ja_JP.UTF-8": 4}.get(r.env.get("LC_ALL"), 5)
        runs = [(None, column)]
    else:
        runs = [("C.UTF-8", 1), ("ja_JP.EUC-JP", 2), ("ja_JP.SJIS", 3)]
    controls = set(range(0x20)) - {0x0A, 0x0D} | {0x7F}
    for locale, column in runs:
        for args in (["l"], ["lv"], ["t"], ["xyf"]):
            d = tempfile.mkdtemp(dir=work)
            code, out, err = r.run(sfx, args, d, env={"LC_ALL": locale} if locale else None)
            text = out + err
            label = "console %s %s" % (locale or r.env.get("LC_ALL"), args[0])
            for form in forms:
                r.check(label + ": %r shown" % form[0], form[column] in text, repr(text))
            r.check(label + ": no control", not controls & set(text) and
                    all(text[i + 1:].startswith((b"Unpacking ", b"Testing ")) for i in range(len(text))
                        if text[i] == 0x0D), repr(text))
            if column == 1:
                r.check(label + ": no C1 or bidirectional control",
                        not any(c in text for c in (b"\x9b", b"\xe2\x80\xae", b"\xe2\x81\xa6")), repr(text))


def run_groups(groups, prefix, wine_required=False):
    """Parses the command line, runs each group of cases in a folder of its
    own and prints the tally: the driver of every case script."""
    p = argparse.ArgumentParser()
    p.add_argument("--packer", required=True)
    p.add_argument("--stub", required=True)
    p.add_argument("--wine", required=wine_required)
    p.add_argument("--locale", default="ja_JP.UTF-8")
    args = p.parse_args()
    r = Runner(args)
    work = tempfile.mkdtemp(prefix=prefix)
    started = time.time()
    try:
        for group in groups:
            d = os.path.join(work, group.__name__)
            os.makedirs(d)
            group(r, d)
    finally:
        r.close()
        # Some cases leave folders closed to their owner's writes.
        for root, dirs, _ in os.walk(work):
            for name in dirs:
                os.chmod(os.path.join(root, name), 0o700)
        shutil.rmtree(work, ignore_errors=True)
    print("%d passed, %d failed" % (r.passed, r.failures))
    print("(%.1f s)" % (time.time() - started), file=sys.stderr)
    return 1 if r.failures else 0


def main():
    return run_groups((command_line_cases, damaged_cases, names_and_times_cases, mode_cases, creation_mode_cases,
                       exact_names_cases,
                       hostile_name_cases, linked_folder_cases, console_cases, safety_cases, force_status_cases,
                       thread_cases, tree_thread_cases, solid_cases, windows_packer_cases, link_cases), "zark-e2e-")


if __name__ == "__main__":
    sys.exit(main())
