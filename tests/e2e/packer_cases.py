#!/usr/bin/env python3
"""End-to-end cases of the packer's command line: zark create with every
layout, encoding and method on awkward trees, read back with zark list, test
and extract; its refusals; its options; reproducible output.

  packer_cases.py --packer ZARK --stub ZARKSFX [--windows-stub ZARKSFX.EXE]

Without --windows-stub, the Linux stub stands in for the Windows one when a
Windows-target file is made: to zark extract the stub is just bytes.

Paths longer than the archive's 16-bit lengths cannot be made on a Linux
file system (a path there is opened whole, under 4,096 bytes); the unit
tests check those against an in-memory header.
"""
import argparse
import hashlib
import os
import pty
import shutil
import subprocess
import sys
import tempfile

FIXED_TIME = 1234567890
NOBODY = 65534


class Runner:
    def __init__(self, args):
        self.packer = os.path.abspath(args.packer)
        self.stub = os.path.abspath(args.stub)
        self.windows_stub = os.path.abspath(args.windows_stub) if args.windows_stub else self.stub
        self.env = dict(os.environ, TZ="UTC", LC_ALL="C.UTF-8")
        self.passed = 0
        self.failed = 0

    def zark(self, args, cwd, as_nobody=False, **kw):
        def drop():
            os.setgroups([])
            os.setgid(NOBODY)
            os.setuid(NOBODY)
        r = subprocess.run([self.packer] + list(args), cwd=cwd, capture_output=True, env=self.env,
                           timeout=300, preexec_fn=drop if as_nobody else None, **kw)
        return r.returncode, r.stdout, r.stderr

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
                args = ["create", "--format", layout, "--encoding", encoding]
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
    with open(out, "rb") as f:
        head = f.read(os.path.getsize(r.windows_stub))
    with open(r.windows_stub, "rb") as f:
        r.check("windows stub in front", head == f.read())
    target = os.path.join(work, "win-x")
    code, _, err = r.zark(["extract", "-q", out, target], work)
    r.check("extract windows", code == 0 and snapshot(os.path.join(target, "awk")) == expected, (code, err))
    # Names beyond Shift-JIS are refused for the Windows default.
    uni = os.path.join(work, "win-uni")
    make_awkward_tree(uni, True)
    code, _, err = r.zark(["create", "--stub", r.windows_stub, out + "2", "awk"], uni)
    r.check("windows default refuses names beyond Shift-JIS", code == 1 and b"awk/u/" in err and
            not os.path.exists(out + "2"), (code, err))


def refusal_cases(r, work):
    base = os.path.join(work, "refuse")
    os.makedirs(base)
    os.chmod(work, 0o755)
    os.chmod(base, 0o777)  # writable by the unprivileged user of one case
    write(os.path.join(base, "tree", "a.txt"), b"a")
    write(os.path.join(base, "secret", "locked.txt"), b"locked", mode=0o000)
    write(os.path.join(base, "yen", "¥.txt"), b"yen")
    with open(os.path.join(base, "huge"), "wb") as f:
        f.truncate(1 << 32)
    os.makedirs(os.path.join(base, "outdir"))
    bad_name = os.path.join(base.encode(), b"badutf8", b"bad\xffname")
    os.makedirs(os.path.dirname(bad_name))
    with open(bad_name, "wb") as f:
        f.write(b"x")
    stub = ["--target", "linux", "--stub", r.stub]
    previous = b"previous archive\n"

    cases = [
        # label, arguments, the name the message must hold, output, run as nobody
        ("missing input", stub + ["out.run", "tree", "nothing"], b"nothing", "out.run", False),
        ("missing directory", stub + ["out.run", "tree/", "gone/"], b"gone", "out.run", False),
        ("output directory missing", ["create", "--plain", "nodir/out.zark", "tree"], b"nodir/out.zark",
         None, False),
        ("output is a directory", ["create", "--plain", "outdir", "tree"], b"outdir", None, False),
        ("stub is a directory", ["create", "--stub", "tree", "out.run", "tree"], b"tree", "out.run", False),
        ("stub missing", ["create", "--stub", "nostub", "out.run", "tree"], b"nostub", "out.run", False),
        ("4 GiB file", stub + ["out.run", "tree", "huge"], b"huge", "out.run", False),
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
    ]
    if os.geteuid() == 0:
        cases.append(("unreadable file", stub + ["out.run", "tree", "secret"], b"secret/locked.txt", "out.run", True))
    else:
        cases.append(("unreadable file", stub + ["out.run", "tree", "secret"], b"secret/locked.txt", "out.run",
                      False))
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
    r.check("--name=value and --", code == 0 and err == b"", (code, err))
    code, out, err = r.zark(["extract", "-q", "--", "eq.run", "x"], base)
    r.check("extract after --", code == 0 and sorted(os.listdir(os.path.join(base, "x"))) == ["-dash.txt", "f.txt"],
            (code, err))

    # No PATH: an empty archive.
    code, out, err = r.zark(["create", "--plain", "empty.zark"], base)
    r.check("empty archive", code == 0 and r.zark(["test", "empty.zark"], base)[0] == 0 and
            b"(0 files archived)" in r.zark(["list", "-v", "empty.zark"], base)[1], (code, err))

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


def progress_cases(r, work):
    base = os.path.join(work, "progress")
    for i in range(3):
        write(os.path.join(base, "t", "f%d" % i), b"x" * 1000)
    settle(os.path.join(base, "t"))
    # Silent when standard error is no terminal.
    code, out, err = r.zark(["create", "--plain", "quiet.zark", "t"], base)
    r.check("no progress off a terminal", code == 0 and out == b"" and err == b"", (code, out, err))
    # A progress line that rewrites itself on a terminal.
    settle(os.path.join(base, "t"))
    master, slave = pty.openpty()
    p = subprocess.Popen([r.packer, "create", "--plain", "loud.zark", "t"], cwd=base, env=r.env,
                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=slave)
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
    p.communicate(timeout=60)
    r.check("progress on a terminal", p.returncode == 0 and shown.count(b"\rpacking: ") == 4 and
            b"\rpacking: 4/4 entries" in shown and shown.endswith(b"\n"), (p.returncode, shown))
    with open(os.path.join(base, "quiet.zark"), "rb") as a, open(os.path.join(base, "loud.zark"), "rb") as b:
        r.check("progress does not change the archive", a.read() == b.read())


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
    for run in ("new output", "earlier output in the tree"):
        code, _, err = r.zark(["create", "--target", "linux", "--stub", r.stub, "out.run", "."], base)
        r.check("pack the tree holding the output (%s)" % run, code == 0, (code, err))
        code, listing, _ = r.zark(["list", "out.run"], base)
        r.check("output left out of itself (%s)" % run,
                code == 0 and b"a.txt" in listing and b"out.run.zark-tmp" in listing and
                b"out.run\n" not in listing and b"out.run " not in listing, listing)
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--packer", required=True)
    parser.add_argument("--stub", required=True)
    parser.add_argument("--windows-stub")
    args = parser.parse_args()
    r = Runner(args)
    work = tempfile.mkdtemp(prefix="zark-packer-")
    os.chmod(work, 0o755)  # one case runs zark as an unprivileged user
    only = os.environ.get("PACKER_CASES")  # a comma-separated subset of the groups, when debugging
    try:
        for group in (option_cases, round_trip_cases, windows_target_cases, refusal_cases, progress_cases,
                      reproducible_cases, output_cases, big_file_cases):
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
                    os.chmod(os.path.join(root, name), 0o755, follow_symlinks=False)
                except OSError:
                    pass
        shutil.rmtree(work, ignore_errors=True)
    print("%d passed, %d failed" % (r.passed, r.failed))
    return 1 if r.failed else 0


if __name__ == "__main__":
    sys.exit(main())
