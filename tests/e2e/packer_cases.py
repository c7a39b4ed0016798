#!/usr/bin/env python3
"""End-to-end cases of the packer's command line: zark create with every
layout, encoding and method on awkward trees, read back with zark list, test
and extract; its refusals; its options; reproducible output.

  packer_cases.py --packer ZARK --stub ZARKSFX [--windows-stub ZARKSFX.EXE]

Without --windows-stub, the header of a PE file stands in for the Windows
stub when a Windows-target file is made: to zark extract the stub is just
bytes.

Paths longer than the archive's 16-bit lengths cannot be made on a Linux
file system (a path there is opened whole, under 4,096 bytes); the unit
tests check those against an in-memory header.
"""
import argparse
import hashlib
import os
import pty
import re
import resource
import signal
import time
import shutil
import struct
import subprocess
import sys
import tempfile

FIXED_TIME = 1234567890
NOBODY = 65534


class Runner:
    def __init__(self, args):
        self.packer = os.path.abspath(args.packer)
        self.stub = os.path.abspath(args.stub)
        self.windows_stub = os.path.abspath(args.windows_stub) if args.windows_stub else None
        self.env = dict(os.environ, TZ="UTC", LC_ALL="C.UTF-8")
        self.passed = 0
        self.failed = 0

    def zark(self, args, cwd, as_nobody=False, file_limit=None, **kw):
        def prepare():
            if file_limit is not None:
                resource.setrlimit(resource.RLIMIT_FSIZE, (file_limit, file_limit))
            if as_nobody:
                os.setgroups([])
                os.setgid(NOBODY)
                os.setuid(NOBODY)
        r = subprocess.run([self.packer] + list(args), cwd=cwd, capture_output=True, env=self.env, timeout=300,
                           preexec_fn=prepare if as_nobody or file_limit is not None else None, **kw)
        return r.returncode, r.stdout, r.stderr

    def listing(self, archive, cwd):
        """The stored paths of an archive, as zark list shows them."""
        code, out, err = self.zark(["list", archive], cwd)
        if code != 0:
            return None
        lines = out.decode(errors="replace").split("\n")
        rule = [i for i, line in enumerate(lines) if line.startswith("====")]
        names = set()
        for line in lines[rule[0] + 1:rule[1]]:
            m = re.match(r"^\s*\S+\s+\S+\s+\S+\s+(.*)$", line)
            names.add(m.group(1))
        return names

    def check(self, name, condition, detail=""):
        if condition:
            self.passed += 1
        else:
            self.failed += 1
            print("FAIL %s %s" % (name, detail if isinstance(detail, str) else repr(detail)[:2000]))
        return condition


def write(path, data, mtime=FIXED_TIME, mode=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    if mode is not None:
        os.chmod(path, mode)
    os.utime(path, (mtime, mtime))


def pseudo_random(size, seed):
    out = bytearray()
    block = hashlib.sha256(b"%d" % seed).digest()
    while len(out) < size:
        block = hashlib.sha256(block).digest()
        out += block
    return bytes(out[:size])


def snapshot(root):
    """Every file and directory below root: path -> (bytes or None, mtime of files, writable)."""
    found = {}
    for base, dirs, files in os.walk(root):
        for d in dirs:
            found[os.path.relpath(os.path.join(base, d), root) + "/"] = None
        for f in files:
            p = os.path.join(base, f)
            st = os.stat(p)
            with open(p, "rb") as fh:
                found[os.path.relpath(p, root)] = (fh.read(), int(st.st_mtime), bool(st.st_mode & 0o222))
    return found


def make_awkward_tree(root, unicode_names):
    """Empty files and directories, block-size edges, a 40-level path,
    Japanese names, a read-only file; names beyond code page 932 on request."""
    t = os.path.join(root, "awk")
    write(os.path.join(t, "empty.txt"), b"")
    for size in (1, 2, 32767, 32768, 32769):
        write(os.path.join(t, "sizes", "random%d" % size), pseudo_random(size, size))
    write(os.path.join(t, "sizes", "text"), b"the quick brown fox\n" * 5000, mtime=FIXED_TIME + 7)
    os.makedirs(os.path.join(t, "emptydir"))
    os.makedirs(os.path.join(t, "d", "nested", "emptier"))
    deep = os.path.join(t, "deep", *["level%02d" % i for i in range(40)])
    write(os.path.join(deep, "leaf.txt"), b"at the bottom\n", mtime=1000000000)
    write(os.path.join(t, "日本語", "表示.txt"), "ファイル\n".encode(), mtime=FIXED_TIME - 3600)
    write(os.path.join(t, "ｶﾅ.txt"), b"half width\n")
    write(os.path.join(t, "ro.txt"), b"read only\n", mode=0o444)
    if unicode_names:
        write(os.path.join(t, "u", "😀.txt"), b"beyond 16 bits\n")
        write(os.path.join(t, "u", "é¥.txt"), b"beyond code page 932\n")
    return t


def round_trip_cases(r, work):
    src_jp = os.path.join(work, "src-jp")
    src_uni = os.path.join(work, "src-uni")
    expected_jp = snapshot(make_awkward_tree(src_jp, False))
    expected_uni = snapshot(make_awkward_tree(src_uni, True))
    ways = [("magic", "utf8"), ("magic", "ucs4"), ("magic", "sjis"), ("magic", "eucjp"), ("signature", "sjis")]
    n = 0
    for layout, encoding in ways:
        unicode_names = encoding in ("utf8", "ucs4")
        src, expected = (src_uni, expected_uni) if unicode_names else (src_jp, expected_jp)
        for store in (False, True):
            for plain in (False, True):
                n += 1
                label = "%s/%s%s%s" % (layout, encoding, " store" if store else "", " plain" if plain else " sfx")
                out = os.path.join(work, "rt%d" % n)
                args = ["create", "-q", "--format", layout, "--encoding", encoding]
                args += ["--store"] if store else []
                args += ["--plain"] if plain else ["--target", "linux", "--stub", r.stub]
                code, _, err = r.zark(args + [out, "awk"], src)
                if not r.check("create " + label, code == 0 and err == b"", (code, err)):
                    continue
                code, listing, err = r.zark(["list", out], work)
                r.check("list " + label, code == 0 and "awk\\日本語\\表示.txt".encode() in listing
                        and b"awk\\deep\\level00" in listing, (code, listing[:500], err))
                code, _, err = r.zark(["test", "-q", out], work)
                r.check("test " + label, code == 0, (code, err))
                target = os.path.join(work, "x%d" % n)
                code, _, err = r.zark(["extract", "-q", out, target], work)
                got = snapshot(os.path.join(target, "awk"))
                ok = r.check("extract " + label, code == 0, (code, err))
                if ok:
                    # The signature format has no attributes.
                    if layout == "signature":
                        got = {k: v and (v[0], v[1]) for k, v in got.items()}
                        want = {k: v and (v[0], v[1]) for k, v in expected.items()}
                    else:
                        want = expected
                    r.check("tree " + label, got == want, sorted(set(got.items()) ^ set(want.items()))[:5])
                if not plain and not store and layout == "magic":
                    # The self-extracting file itself gives the same tree.
                    own = os.path.join(work, "own%d" % n)
                    os.makedirs(own)
                    p = subprocess.run([out, "eq"], cwd=own, capture_output=True, env=r.env, timeout=120)
                    r.check("run " + label, p.returncode == 0 and snapshot(os.path.join(own, "awk")) == expected,
                            (p.returncode, p.stderr))
                    shutil.rmtree(own, ignore_errors=True)
                shutil.rmtree(target, ignore_errors=True)
                os.remove(out)


def file_digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        while True:
            chunk = f.read(1 << 20)
            if not chunk:
                return h.hexdigest()
            h.update(chunk)


def big_file_cases(r, work):
    """100 MiB files, compressible and not, compressed and stored."""
    src = os.path.join(work, "big")
    os.makedirs(src)
    size = 100 << 20
    with open(os.path.join(src, "random.bin"), "wb") as f:
        f.write(os.urandom(size))
    text = b"".join(b"line %d of a text that repeats with small changes\n" % (i * 7919 % 1000)
                    for i in range(20000))
    with open(os.path.join(src, "text.txt"), "wb") as f:
        for _ in range(size // len(text)):
            f.write(text)
        f.write(text[:size % len(text)])
    digests = {name: file_digest(os.path.join(src, name)) for name in os.listdir(src)}
    for store in (False, True):
        label = "100 MiB%s" % (" store" if store else "")
        out = os.path.join(work, "big.zark")
        code, _, err = r.zark(["create", "--plain"] + (["--store"] if store else []) + [out, "."], src)
        if not r.check("create " + label, code == 0, (code, err)):
            continue
        if not store:
            # The random file may grow by its block headers only; the text
            # shrinks to a small part.
            r.check("compressed " + label, os.path.getsize(out) < size + size // 8, os.path.getsize(out))
        target = os.path.join(work, "big-x")
        code, _, err = r.zark(["extract", "-q", out, target], work)
        r.check("extract " + label, code == 0 and
                {n: file_digest(os.path.join(target, n)) for n in os.listdir(target)} == digests, (code, err))
        shutil.rmtree(target, ignore_errors=True)
        os.remove(out)
    shutil.rmtree(src)


def windows_target_cases(r, work):
    """A Windows-target file (Shift-JIS names by default) read by zark."""
    src = os.path.join(work, "win")
    expected = snapshot(make_awkward_tree(src, False))
    out = os.path.join(work, "setup.exe")
    code, _, err = r.zark(["create", "--target", "windows", "--stub", r.windows_stub, out, "awk"], src)
    if not r.check("create windows", code == 0, (code, err)):
        return
    r.check("windows default: Shift-JIS when every name fits", b"names in Shift-JIS" in err, err)
    with open(out, "rb") as f:
        head = f.read(os.path.getsize(r.windows_stub))
    with open(r.windows_stub, "rb") as f:
        stub = bytearray(f.read())
    # The stub goes in as it is, but for a PE program's checksum, which is
    # written as 0 (signing rewrites it); a stub too short to hold the
    # field (the stand-in made without a Windows build) goes in unchanged.
    if stub[:2] == b"MZ":
        pe = struct.unpack_from("<I", stub, 0x3C)[0]
        if pe + 24 + 68 <= len(stub):
            struct.pack_into("<I", stub, pe + 24 + 64, 0)
    r.check("windows stub in front", head == stub)
    target = os.path.join(work, "win-x")
    code, _, err = r.zark(["extract", "-q", out, target], work)
    r.check("extract windows", code == 0 and snapshot(os.path.join(target, "awk")) == expected, (code, err))
    # Names beyond Shift-JIS make the Windows default UTF-8.
    uni = os.path.join(work, "win-uni")
    make_awkward_tree(uni, True)
    code, _, err = r.zark(["create", "--stub", r.windows_stub, out + "2", "awk"], uni)
    r.check("windows default: UTF-8 for names beyond Shift-JIS", code == 0 and b"names in UTF-8" in err and
            "awk\\u\\é¥.txt" in r.listing(out + "2", work), (code, err))


def refusal_cases(r, work):
    base = os.path.join(work, "refuse")
    os.makedirs(base)
    os.chmod(work, 0o755)
    os.chmod(base, 0o777)  # writable by the unprivileged user of one case
    write(os.path.join(base, "tree", "a.txt"), b"a")
    write(os.path.join(base, "secret", "locked.txt"), b"locked", mode=0o000)
    write(os.path.join(base, "yen", "¥.txt"), b"yen")
    os.makedirs(os.path.join(base, "outdir"))
    os.mkfifo(os.path.join(base, "outpipe"))
    bad_name = os.path.join(base.encode(), b"badutf8", b"bad\xffname")
    os.makedirs(os.path.dirname(bad_name))
    with open(bad_name, "wb") as f:
        f.write(b"x")
    stub = ["--target", "linux", "--stub", r.stub]
    r.zark(["create", "-q", "--plain", "previous.zark", "tree"], base)
    with open(os.path.join(base, "previous.zark"), "rb") as f:
        previous = f.read()
    os.remove(os.path.join(base, "previous.zark"))

    cases = [
        # label, arguments, the name the message must hold, output, run as nobody
        ("missing input", stub + ["out.run", "tree", "nothing"], b"nothing", "out.run", False),
        ("missing directory", stub + ["out.run", "tree/", "gone/"], b"gone", "out.run", False),
        ("output directory missing", ["create", "--plain", "nodir/out.zark", "tree"], b"nodir/out.zark",
         None, False),
        ("output is a directory", ["create", "--plain", "outdir", "tree"], b"outdir", None, False),
        ("output is a pipe", ["create", "--plain", "--force", "outpipe", "tree"], b"outpipe: is a pipe", None, False),
        ("stub is a directory", ["create", "--stub", "tree", "out.run", "tree"], b"tree", "out.run", False),
        ("stub missing", ["create", "--stub", "nostub", "out.run", "tree"], b"nostub", "out.run", False),
        ("U+00A5 in Shift-JIS", ["create", "--plain", "--encoding", "sjis", "out.run", "tree", "yen"],
         "yen/¥.txt".encode(), "out.run", False),
        ("U+00A5 in EUC-JP", ["create", "--plain", "--encoding", "eucjp", "out.run", "yen"],
         "yen/¥.txt".encode(), "out.run", False),
        ("invalid UTF-8 as utf8", ["create", "--plain", "--encoding", "utf8", "out.run", "badutf8"],
         b"badutf8/bad\xffname", "out.run", False),
        ("invalid UTF-8 as sjis", ["create", "--plain", "--encoding", "sjis", "out.run", "badutf8"],
         b"badutf8/bad\xffname", "out.run", False),
        ("read error", ["create", "--plain", "out.run", "tree", "/proc/self/mem"], b"/proc/self/mem",
         "out.run", False),
        ("Linux stub for Windows", ["create", "--stub", r.stub, "out.run", "tree"], b"not a Windows program",
         "out.run", False),
        ("no program as Linux stub", ["create", "--target", "linux", "--stub", "tree/a.txt", "out.run", "tree"],
         b"not a Linux program", "out.run", False),
        ("PE stub for Linux", ["create", "--target", "linux", "--stub", r.windows_stub, "out.run", "tree"],
         b"not a Linux program", "out.run", False),
    ]
    os.makedirs(os.path.join(base, "closed", "inner"))
    os.chmod(os.path.join(base, "closed"), 0o000)
    # Root reads everything: the unreadable cases run as an unprivileged
    # user then.
    as_nobody = os.geteuid() == 0
    cases.append(("unreadable file", stub + ["out.run", "tree", "secret"], b"secret/locked.txt", "out.run",
                  as_nobody))
    cases.append(("unreadable folder", stub + ["out.run", "closed"], b"closed: cannot be read", "out.run",
                  as_nobody))
    for label, args, named, out, as_nobody in cases:
        if args[0] != "create":
            args = ["create"] + args
        if out:
            write(os.path.join(base, out), previous)
            os.chmod(os.path.join(base, out), 0o666)
        before = sorted(os.listdir(base))
        code, stdout, err = r.zark(args, base, as_nobody=as_nobody)
        r.check("refuse %s: status" % label, code == 1, (code, err))
        r.check("refuse %s: message" % label, err.startswith(b"zark: ") and named in err and
                err.endswith(b"\n") and err.count(b"\n") == 1 and stdout == b"", err)
        r.check("refuse %s: nothing left" % label, sorted(os.listdir(base)) == before,
                set(os.listdir(base)) ^ set(before))
        if out:
            with open(os.path.join(base, out), "rb") as f:
                r.check("refuse %s: output untouched" % label, f.read() == previous)
    r.check("output directory still empty", os.listdir(os.path.join(base, "outdir")) == [])

    # A reader run on a file that is no archive.
    code, _, err = r.zark(["list", "tree/a.txt"], base)
    r.check("list a non-archive", code == 1 and b"a.txt" in err, (code, err))


def option_cases(r, work):
    base = os.path.join(work, "options")
    write(os.path.join(base, "f.txt"), b"f")
    usage = [
        [],
        ["frobnicate"],
        ["create", "--bogus", "out", "f.txt"],
        ["create", "--plain"],
        ["create", "--plain", "out.zark"],
        ["create", "-qx", "out.zark", "f.txt"],
        ["create", "-C"],
        ["list", "-q", "out"],
        ["test", "-vq", "out"],
        ["create", "--encoding", "latin1", "out", "f.txt"],
        ["create", "--encoding"],
        ["create", "--target", "macos", "out", "f.txt"],
        ["create", "--format", "zip", "out", "f.txt"],
        ["create", "--format", "signature", "--encoding", "utf8", "out", "f.txt"],
        ["create", "--plain", "--stub", "f.txt", "out", "f.txt"],
        ["list"],
        ["list", "-y", "out"],
        ["test", "a", "b"],
        ["extract", "a", "b", "c"],
        ["extract", "--bogus", "a"],
    ]
    for args in usage:
        code, out, err = r.zark(args, base)
        r.check("usage %r" % args, code == 2 and out == b"" and err.startswith(b"zark: ") and
                err.endswith(b"Try 'zark --help'.\n"), (code, out, err))
    r.check("usage errors write nothing", sorted(os.listdir(base)) == ["f.txt"], os.listdir(base))
    for args in (["--help"], ["-h"], ["create", "--help"], ["extract", "-h"]):
        code, out, err = r.zark(args, base)
        r.check("help %r" % args, code == 0 and out.startswith(b"usage: zark create") and err == b"",
                (code, out, err))
    code, out, err = r.zark(["--version"], base)
    r.check("version", code == 0 and out.startswith(b"zark ") and err == b"", (code, out, err))

    # Long options also take their value after "=", and "--" ends the
    # options.
    write(os.path.join(base, "-dash.txt"), b"dash")
    code, out, err = r.zark(["create", "--target=linux", "--stub=" + r.stub, "--encoding=eucjp", "--store",
                             "--", "eq.run", "-dash.txt", "f.txt"], base)
    r.check("--name=value and --", code == 0, (code, err))
    code, out, err = r.zark(["extract", "-q", "--", "eq.run", "x"], base)
    r.check("extract after --", code == 0 and sorted(os.listdir(os.path.join(base, "x"))) == ["-dash.txt", "f.txt"],
            (code, err))

    # Short options combine, in every command.
    code, out, err = r.zark(["create", "-qf", "--plain", "f.txt.zark", "f.txt"], base)
    r.check("create -qf", code == 0 and out == b"" and err == b"", (code, out, err))
    code, out, err = r.zark(["test", "-qfT1", "f.txt.zark"], base)
    r.check("test -qfT1", code == 0 and out == b"", (code, out, err))
    code, out, err = r.zark(["extract", "-qfy", "f.txt.zark", "qfy"], base)
    r.check("extract -qfy", code == 0 and os.path.exists(os.path.join(base, "qfy", "f.txt")), (code, out, err))
    # DIR is a folder name whatever it holds: an "=" is no option of the
    # self-extracting file's letters.
    for folder in ("a=b", "w=x", "c=d=e", "=f"):
        code, out, err = r.zark(["extract", "-q", "f.txt.zark", folder], base)
        r.check("extract into %r" % folder, code == 0 and err == b"" and
                os.path.exists(os.path.join(base, folder, "f.txt")), (code, out, err))

    # --target linux takes the stub beside zark, and the result can be run.
    code, out, err = r.zark(["create", "--target", "linux", "own.run", "f.txt"], base)
    made = os.path.join(base, "own.run")
    with open(r.stub, "rb") as stub, open(made, "rb") as f:
        r.check("stub beside zark", code == 0 and f.read(os.path.getsize(r.stub)) == stub.read() and
                os.access(made, os.X_OK), (code, err))

    # Without a stub beside zark, the Windows target asks for one.
    if not os.path.exists(os.path.join(os.path.dirname(r.packer), "zarksfx.exe")):
        code, out, err = r.zark(["create", "nostub.exe", "f.txt"], base)
        r.check("no windows stub", code == 1 and b"--stub" in err and not os.path.exists(
            os.path.join(base, "nostub.exe")), (code, err))


def settle(tree):
    """Sets every time below tree and of tree itself to FIXED_TIME. Reading
    a file or directory may move its access time, which is stored."""
    for root, dirs, files in os.walk(tree, topdown=False):
        for name in files + dirs:
            os.utime(os.path.join(root, name), (FIXED_TIME, FIXED_TIME))
    os.utime(tree, (FIXED_TIME, FIXED_TIME))


def read_terminal(args, cwd, env):
    """Runs args with standard error on a terminal: (status, stdout, what the terminal showed)."""
    master, slave = pty.openpty()
    p = subprocess.Popen(args, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=slave)
    os.close(slave)
    shown = b""
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:
            break
        if not chunk:
            break
        shown += chunk
    os.close(master)
    out, _ = p.communicate(timeout=120)
    return p.returncode, out, shown


def progress_cases(r, work):
    base = os.path.join(work, "progress")
    for i in range(3):
        write(os.path.join(base, "t", "f%d" % i), b"x" * 1000)
    with open(os.path.join(base, "t", "large"), "wb") as f:
        f.write(pseudo_random(24 << 20, 9))
    settle(os.path.join(base, "t"))
    # Off a terminal: no progress, one summary line.
    code, out, err = r.zark(["create", "--plain", "quiet.zark", "t"], base)
    r.check("summary off a terminal", code == 0 and out == b"" and
            re.match(rb"^zark: quiet\.zark: 4 files, 1 folder, 24\.0 MiB in, [0-9.]+ MiB out \(ratio [0-9.]+%\), "
                     rb"zar, names in Shift-JIS, [0-9.]+ s\n$", err), (code, out, err))
    settle(os.path.join(base, "t"))
    code, out, err = r.zark(["create", "-q", "--plain", "--force", "quiet.zark", "t"], base)
    r.check("-q prints nothing", code == 0 and out == b"" and err == b"", (code, out, err))
    code, out, err = r.zark(["create", "-v", "--plain", "verbose.zark", "t"], base)
    r.check("-v names each path", code == 0 and out == b"t/\nt/f0\nt/f1\nt/f2\nt/large\n" and
            err.count(b"\n") == 1, (code, out, err))
    # On a terminal: one progress line in bytes that moves inside the large
    # file, redrawn at most ten times a second, cleared before the summary.
    settle(os.path.join(base, "t"))
    started = time.time()
    code, out, shown = read_terminal([r.packer, "create", "--plain", "loud.zark", "t"], base, r.env)
    took = time.time() - started
    draws = re.findall(rb"\rpacking: ([0-9.]+ (?:bytes|KiB|MiB)) of 24\.0 MiB \((\d+)%\)", shown)
    inside = [d for d in draws if 0 < int(d[1]) < 100]
    # A run too short for a second draw has none inside the file.
    r.check("progress on a terminal", code == 0 and (len(inside) >= 1 or took < 0.3) and
            len(draws) <= took * 10 + 2 and
            shown.endswith(b"\n") and re.search(rb"\r +\rzark: loud\.zark: 4 files", shown), (code, took, shown[-400:]))
    with open(os.path.join(base, "quiet.zark"), "rb") as a, open(os.path.join(base, "loud.zark"), "rb") as b:
        r.check("progress does not change the archive", a.read() == b.read())


def link_tree(work):
    """good/: links to a file and a folder inside it. bad/: links to a file
    and a folder outside, a dangling link, a loop of links, a link to a
    folder above, a pipe."""
    good = os.path.join(work, "good")
    write(os.path.join(good, "a.txt"), b"a\n")
    write(os.path.join(good, "sub", "b.txt"), b"b\n")
    os.symlink("../a.txt", os.path.join(good, "sub", "to_a"))
    os.symlink("sub", os.path.join(good, "linked"))
    bad = os.path.join(work, "bad")
    write(os.path.join(bad, "plain.txt"), b"plain\n")
    os.makedirs(os.path.join(bad, "sub"))
    os.symlink("/etc/passwd", os.path.join(bad, "abs"))
    os.symlink("../good", os.path.join(bad, "outdir"))
    os.symlink("nowhere", os.path.join(bad, "dang"))
    os.symlink("l2", os.path.join(bad, "l1"))
    os.symlink("l1", os.path.join(bad, "l2"))
    os.symlink("..", os.path.join(bad, "sub", "up"))
    os.mkfifo(os.path.join(bad, "fifo"))
    # fan/: each folder holds two links to the next, so that the walk meets
    # the last one 2**10 times.
    fan = os.path.join(work, "fan")
    for i in range(10):
        os.makedirs(os.path.join(fan, "d%d" % i))
        os.symlink("../d%d" % (i + 1), os.path.join(fan, "d%d" % i, "a"))
        os.symlink("../d%d" % (i + 1), os.path.join(fan, "d%d" % i, "b"))
    write(os.path.join(fan, "d10", "f"), b"f")


def packing_table(r, work):
    """One table of packing cases: each row gives the arguments, the status,
    the lines standard error must hold and, when packing succeeds, the
    listing."""
    link_tree(work)
    names = os.path.join(work, "names")
    for name in ("q?mark", "star*", "a<b", "pipe|", "quote\"", "colon:x", "trail.", "trail ", "CON", "nul.txt",
                 "Com1.log", "lpt9", "new\nline", "Index.html", "index.html", "ok.txt"):
        write(os.path.join(names, name), b"n")
    write(os.path.join(work, "jp", "日本.txt"), b"j")
    write(os.path.join(work, "jp", "café.txt"), b"c")
    for i in range(60):
        write(os.path.join(work, "many", "bad%02d?" % i), b"m")
    os.makedirs(os.path.join(work, "pipes"))
    for i in range(55):
        os.mkfifo(os.path.join(work, "pipes", "p%02d" % i))
    write(os.path.join(work, "text.txt"), b"a user's text\n")
    write(os.path.join(work, "src", "a.txt"), b"a")
    write(os.path.join(work, "src", "sub", "b.txt"), b"b")
    write(os.path.join(work, "src", "build", "x.o"), b"o")
    write(os.path.join(work, "src", "notes.tmp"), b"t")
    with open(os.path.join(work, "list.txt"), "wb") as f:
        f.write(b"a.txt\r\nsub/b.txt\n\n")
    with open(os.path.join(work, "list0"), "wb") as f:
        f.write(b"a.txt\0sub\0")
    write(os.path.join(work, "tree2", "f.txt"), b"f")
    shutil.copy(r.stub, os.path.join(work, "stub.run"))
    r.zark(["create", "-q", "--plain", "tree2/out.zark", "tree2"], work)
    linux = ["--target", "linux", "--stub", r.stub]
    # Links go in as copies without the Linux target: a bare archive.
    copies = ["--plain"]
    good_listing = {"good\\", "good\\a.txt", "good\\linked\\", "good\\linked\\b.txt", "good\\linked\\to_a",
                    "good\\sub\\", "good\\sub\\b.txt", "good\\sub\\to_a"}
    outside = b"bad/abs: is a link to /etc/passwd, outside the paths being packed; give --follow-links"
    fifo = b"bad/fifo: is a pipe, socket or device; left out"
    bad_links = ["--exclude", "abs", "--exclude", "dang", "--exclude", "l?", "--exclude", "up", "--exclude", "outdir"]
    windows_names = [b"names/q?mark: the name holds the character ?", b"names/star*: the name holds the character *",
                     b"names/a<b: the name holds", b"names/pipe|: the name holds", b"names/quote\": the name holds",
                     b"names/trail.: the name ends in a dot", b"names/trail : the name ends in a space",
                     b"names/CON: the name is a device name", b"names/nul.txt: the name is a device name",
                     b"names/Com1.log: the name is a device name", b"names/lpt9: the name is a device name",
                     b"names/new?line: the name holds a control character",
                     b"names/index.html: differs only in case from \"Index.html\"",
                     b"names: holds the name \"colon:x\", with a backslash or a colon, which cannot be stored"]
    rows = [
        # label, arguments, status, lines in standard error, listing (None: no output made)
        ("links inside: stored as what they name", copies + ["out.run", "good"], 0, [], good_listing),
        ("links inside, for Linux: kept as links", linux + ["out.run", "good"], 0, [b"2 links"],
         {"good\\", "good\\a.txt", "good\\linked -> sub", "good\\sub\\", "good\\sub\\b.txt",
          "good\\sub\\to_a -> ..\\a.txt"}),
        ("each kind of bad link, all reported", copies + ["out.run", "bad"], 1,
         [outside, fifo, b"bad/outdir: is a link to /", b"bad/dang: is a link to nothing", b"bad/l1: is a link in a loop of links",
          b"bad/l2: is a link in a loop of links", b"bad/sub/up: is a link to a folder that holds it (a loop)"], None),
        ("each kind of bad link for Linux: a dangling one and one to a folder above kept", linux + ["out.run", "bad"],
         1, [outside, fifo, b"bad/outdir: is a link to /", b"bad/dang: is a link to nothing (what it names does not "
             b"exist); stored as a link", b"bad/l1: is a link in a loop of links",
             b"bad/l2: is a link in a loop of links"], None),
        ("--exclude leaves bad links out", linux + bad_links + ["out.run", "bad"], 0, [fifo],
         {"bad\\", "bad\\plain.txt", "bad\\sub\\"}),
        ("--follow-links stores what a link outside names",
         linux + ["--follow-links"] + bad_links[2:] + ["out.run", "bad"], 0, [fifo],
         {"bad\\", "bad\\abs", "bad\\plain.txt", "bad\\sub\\"}),
        ("links that multiply are held to 256 walks of a folder", copies + ["out.run", "fan"], 1,
         [b"zark: fan/d0/a/b/a/a/a/a/a/a/a/a: is a link to /", b"/fan/d10, whose content is stored 256 times already "
          b"through links (links in linked folders multiply); leave some of the links out with --exclude",
          b"zark: and "], None),
        ("links that multiply, for Linux: kept as links, once each", linux + ["out.run", "fan"], 0, [b"20 links"],
         None),
        ("a link to what --exclude leaves out", copies + ["--exclude", "sub", "out.run", "good"], 1,
         [b"good/linked: is a link to /"], None),
        ("a link to what --exclude leaves out, for Linux", linux + ["--exclude", "sub", "out.run", "good"], 1,
         [b"good/linked: is a link to good/sub, which --exclude leaves out"], None),
        ("a link named as a PATH is followed", linux + ["out.run", "good/linked", "good/a.txt"], 0, [],
         {"good\\linked\\", "good\\linked\\b.txt", "good\\linked\\to_a", "good\\a.txt"}),
        ("a link to a file beyond the PATHs", linux + ["out.run", "good/linked"], 1,
         [b"good/linked/to_a: is a link to /"], None),
        ("names Windows cannot create", ["--stub", r.windows_stub, "out.exe", "names"], 1, windows_names, None),
        ("the same names for Linux", linux + ["--exclude", "colon:x", "out.run", "names"], 0, [], None),
        ("--encoding forces one", ["--stub", r.windows_stub, "--encoding", "eucjp", "out.exe", "jp/日本.txt"], 0,
         [b"names in EUC-JP"], {"jp\\日本.txt"}),
        ("the Windows default takes UTF-8 beyond Shift-JIS", ["--stub", r.windows_stub, "out.exe", "jp"], 0,
         [b"names in UTF-8"], {"jp\\", "jp\\café.txt", "jp\\日本.txt"}),
        ("a name beyond a forced Shift-JIS", ["--stub", r.windows_stub, "--encoding", "sjis", "out.exe", "jp"], 1,
         [b"jp/caf\xc3\xa9.txt: the name holds U+00E9, which Shift-JIS cannot hold; give --encoding utf8"], None),
        ("at most 50 problem lines", ["--stub", r.windows_stub, "out.exe", "many"], 1,
         [b"many/bad49?", b"zark: and 10 more\n"], None),
        ("at most 50 warning lines", linux + ["out.run", "pipes"], 0,
         [b"pipes/p49: is a pipe, socket or device; left out\n", b"zark: and 5 more warnings\n"], {"pipes\\"}),
        ("OUT an existing text file", linux + ["text.txt", "src/a.txt"], 1,
         [b"text.txt: exists and is not an archive or self-extracting file; give --force to replace it"], None),
        ("OUT the stub itself", ["--force", "--target", "linux", "--stub", "stub.run", "stub.run", "src/a.txt"], 1,
         [b"stub.run: is the stub; writing the output there would replace it; write the output elsewhere"], None),
        ("OUT inside the tree", ["--plain", "--force", "tree2/out.zark", "tree2"], 1,
         [b"tree2/out.zark: is the output; packing it would replace it"], None),
        ("-C stores without the folder", linux + ["-C", "src", "out.run", "a.txt", "sub"], 0, [],
         {"a.txt", "sub\\", "sub\\b.txt"}),
        ("a second -C is taken inside the first", linux + ["-C", "src", "out.run", "a.txt", "-C", "sub", "b.txt"], 0,
         [], {"a.txt", "b.txt"}),
        ("--exclude by name and by path", linux + ["--exclude", "*.tmp", "--exclude", "src/build", "out.run", "src"],
         0, [], {"src\\", "src\\a.txt", "src\\sub\\", "src\\sub\\b.txt"}),
        ("--files-from", linux + ["-C", "src", "--files-from", "list.txt", "out.run"], 0, [],
         {"a.txt", "sub\\b.txt"}),
        ("--files-from with --null", linux + ["--null", "-C", "src", "--files-from", "list0", "out.run"], 0, [],
         {"a.txt", "sub\\", "sub\\b.txt"}),
        ("a path named twice or reached twice is stored once", linux + ["out.run", "src/sub", "src/sub", "src/sub/b.txt",
                                                                         "./src/sub"], 0, [],
         {"src\\sub\\", "src\\sub\\b.txt"}),
        ("two files under one stored name", linux + ["out.run", "-C", "src", "a.txt", "-C", "../good", "a.txt"], 1,
         [b"good/a.txt: would be stored as a.txt, as src/a.txt is; pack only one of them"], None),
        ("a PATH with ..", linux + ["out.run", "-C", "src/sub", "../a.txt"], 1,
         [b"../a.txt: holds \"..\", which cannot be stored; name it from a folder above with -C DIR"], None),
    ]
    for label, args, status, lines, listing in rows:
        for leftover in ("out.run", "out.exe"):
            if os.path.exists(os.path.join(work, leftover)):
                os.remove(os.path.join(work, leftover))
        before = sorted(os.listdir(work))
        code, out, err = r.zark(["create"] + args, work)
        ok = r.check("table %s: status" % label, code == status, (code, err))
        for line in lines:
            ok = r.check("table %s: says %r" % (label, line), line in err, err) and ok
        if status != 0:
            # One line per problem or warning, nothing written.
            r.check("table %s: nothing written" % label, sorted(os.listdir(work)) == before,
                    set(os.listdir(work)) ^ set(before))
            if lines and b"zark: and " not in lines[-1]:
                r.check("table %s: one line each" % label, err.count(b"\n") == len(lines), err)
        elif listing is not None and ok:
            made = [a for a in ("out.run", "out.exe") if a in args][0]
            got = r.listing(made, work)
            r.check("table %s: listing" % label, got == listing, (got, listing))
    # The linked file holds what the link names.
    code, _, err = r.zark(["create", "-q"] + copies + ["out.run", "good"], work)
    r.zark(["extract", "-q", "out.run", "good-x"], work)
    with open(os.path.join(work, "good-x", "good", "linked", "to_a"), "rb") as f:
        r.check("a linked file holds its target's data", f.read() == b"a\n")
    # --force replaces a file that is no archive.
    code, _, err = r.zark(["create", "-q", "--force"] + linux + ["text.txt", "src/a.txt"], work)
    r.check("--force replaces a text file", code == 0 and r.listing("text.txt", work) == {"src\\a.txt"}, (code, err))
    # --files-from - reads standard input.
    code, _, err = r.zark(["create", "-q", "--plain", "-C", "src", "--files-from", "-", "stdin.zark"], work,
                          input=b"sub/b.txt\n")
    r.check("--files-from -", code == 0 and r.listing("stdin.zark", work) == {"sub\\b.txt"}, (code, err))


def interrupt_cases(r, work):
    """An interrupted create removes its temporary file and fails; a full
    disk (the file size limit here) is said to be one and leaves nothing."""
    write(os.path.join(work, "big", "random"), pseudo_random(40 << 20, 3))
    write(os.path.join(work, "old.zark"), b"")
    r.zark(["create", "-q", "--plain", "--force", "old.zark", "big/random"], work)
    with open(os.path.join(work, "old.zark"), "rb") as f:
        old = f.read()
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        for out in ("new.zark", "old.zark"):
            p = subprocess.Popen([r.packer, "create", "--plain", "-T", "1", out, "big"], cwd=work, env=r.env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            temporary = os.path.join(work, out + ".zark-tmp")
            deadline = time.time() + 30
            while not os.path.exists(temporary) and p.poll() is None and time.time() < deadline:
                time.sleep(0.002)
            p.send_signal(sig)
            p.communicate(timeout=60)
            label = "interrupt %s on %s" % (sig.name, out)
            r.check(label + ": fails", p.returncode != 0, p.returncode)
            r.check(label + ": nothing left", sorted(os.listdir(work)) == ["big", "old.zark"], os.listdir(work))
            with open(os.path.join(work, "old.zark"), "rb") as f:
                r.check(label + ": old output untouched", f.read() == old)
    code, _, err = r.zark(["create", "--plain", "limited.zark", "big"], work, file_limit=1 << 20)
    r.check("write failure of OUT", code == 1 and err == b"zark: limited.zark: writing the output failed "
            b"(File too large); nothing was kept\n" and sorted(os.listdir(work)) == ["big", "old.zark"], (code, err))


def reproducible_cases(r, work):
    base = os.path.join(work, "repro")
    tree = make_awkward_tree(base, True)

    for args, paths in ((["--target", "linux", "--stub", r.stub, "--encoding", "utf8"], ["awk"]),
                        (["--plain", "--format", "signature", "--store"], ["awk/日本語", "awk/d", "awk/sizes"])):
        outputs = []
        for run in range(2):
            settle(tree)
            out = os.path.join(base, "run%d" % run)
            code, _, err = r.zark(["create"] + args + [out] + paths, base)
            r.check("reproducible create %r" % args, code == 0, (code, err))
            with open(out, "rb") as f:
                outputs.append(f.read())
            os.remove(out)
        r.check("reproducible %r" % args, outputs[0] == outputs[1] and len(outputs[0]) > 0)


def output_cases(r, work):
    """The output among its own inputs, a taken temporary name, a file whose size is not what it reads."""
    base = os.path.join(work, "here")
    write(os.path.join(base, "a.txt"), b"a")
    write(os.path.join(base, "out.run.zark-tmp"), b"a user's file")
    code, _, err = r.zark(["create", "--target", "linux", "--stub", r.stub, "out.run", "."], base)
    r.check("pack the tree that will hold the output", code == 0, (code, err))
    code, listing, _ = r.zark(["list", "out.run"], base)
    r.check("output not in itself", code == 0 and b"a.txt" in listing and b"out.run.zark-tmp" in listing and
            b"out.run\n" not in listing and b"out.run " not in listing, listing)
    code, _, err = r.zark(["create", "--target", "linux", "--stub", r.stub, "out.run", "."], base)
    r.check("an earlier output in the tree is refused", code == 1 and b"./out.run: is the output" in err, (code, err))
    with open(os.path.join(base, "out.run.zark-tmp"), "rb") as f:
        r.check("taken temporary name untouched", f.read() == b"a user's file")
    r.check("no temporary file left", sorted(os.listdir(base)) == ["a.txt", "out.run", "out.run.zark-tmp"],
            os.listdir(base))

    code, _, err = r.zark(["create", "--plain", "a.txt", "a.txt"], base)
    with open(os.path.join(base, "a.txt"), "rb") as f:
        r.check("output named as an input refused", code == 1 and b"a.txt" in err and f.read() == b"a", err)
    # The system says 0 bytes and reads more.
    code, _, err = r.zark(["create", "--plain", "proc.zark", "/proc/self/status"], base)
    r.check("size that changes refused", code == 1 and b"changed size" in err and
            not os.path.exists(os.path.join(base, "proc.zark")), (code, err))

    # On Linux a backslash is a character of a name: OUT is written as
    # typed, and a PATH whose name holds one is refused, as no stored name
    # can hold it.
    base = os.path.join(work, "backslash")
    write(os.path.join(base, "a.txt"), b"a")
    write(os.path.join(base, "x\\y"), b"x")
    at_root = os.path.exists("/NUL")
    for out in ("a\\b.zark", "\\\\.\\NUL"):
        code, _, err = r.zark(["create", "-q", "--plain", out, "a.txt"], base)
        r.check("OUT %s written as typed" % out, code == 0 and os.path.isfile(os.path.join(base, out)) and
                not os.path.exists(os.path.join(base, "a")) and os.path.exists("/NUL") == at_root, (code, err))
    code, _, err = r.zark(["create", "-q", "--plain", "a\\b.zark", "a.txt"], base)
    r.check("OUT with a backslash replaced as typed", code == 0 and r.listing("a\\b.zark", base) == {"a.txt"},
            (code, err))
    for path in ("x\\y", "./x\\y"):
        code, _, err = r.zark(["create", "-q", "--plain", "y.zark", path], base)
        r.check("PATH %s refused" % path, code == 1 and (path + ": holds a backslash").encode() in err and
                not os.path.exists(os.path.join(base, "y.zark")), (code, err))
    with open(os.path.join(base, "list"), "wb") as f:
        f.write(b"a.txt\nx\\y\n")
    code, _, err = r.zark(["create", "-q", "--plain", "--files-from", "list", "y.zark"], base)
    r.check("listed PATH with a backslash refused", code == 1 and b"x\\y: holds a backslash" in err, (code, err))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--packer", required=True)
    parser.add_argument("--stub", required=True)
    parser.add_argument("--windows-stub")
    args = parser.parse_args()
    r = Runner(args)
    work = tempfile.mkdtemp(prefix="zark-packer-")
    os.chmod(work, 0o755)  # one case runs zark as an unprivileged user
    # ...who may not reach the build folder (a clone in root's home): the
    # programs run from copies there.
    for attribute in ("packer", "stub"):
        copy = os.path.join(work, os.path.basename(getattr(r, attribute)))
        shutil.copy2(getattr(r, attribute), copy)
        setattr(r, attribute, copy)
    if r.windows_stub is None:
        r.windows_stub = os.path.join(work, "pe-stub.exe")
        with open(r.windows_stub, "wb") as f:
            f.write(b"MZ" + b"\0" * 58 + b"\x40\0\0\0" + b"PE\0\0" + b"\0" * 60)
    only = os.environ.get("PACKER_CASES")  # a comma-separated subset of the groups, when debugging
    try:
        for group in (option_cases, round_trip_cases, windows_target_cases, refusal_cases, progress_cases,
                      packing_table, interrupt_cases, reproducible_cases, output_cases, big_file_cases):
            if only and group.__name__ not in only.split(","):
                continue
            try:
                os.makedirs(os.path.join(work, group.__name__))
                group(r, os.path.join(work, group.__name__))
            except Exception as e:  # a crash in one group must not hide the others
                r.check(group.__name__, False, "raised %r" % e)
    finally:
        for root, dirs, files in os.walk(work):
            for name in dirs + files:
                try:
                    if not os.path.islink(os.path.join(root, name)):
                        os.chmod(os.path.join(root, name), 0o755)
                except OSError:
                    pass
        shutil.rmtree(work, ignore_errors=True)
    print("%d passed, %d failed" % (r.passed, r.failed))
    return 1 if r.failed else 0


if __name__ == "__main__":
    sys.exit(main())
