#!/usr/bin/env python3
"""Self-extracting installers end to end: an archive that names a program to
run after extraction, a private temporary folder, a licence to accept.

  installer_cases.py --packer ZARK --stub ZARKSFX [--wine WINE64]

Linux: a setup script gets the stored words and the user's after "--", the
target as its working folder and the archive's path in ZARK_ARCHIVE, and its
exit status becomes the file's; nothing runs for t, l, lv, n, a failed entry
or zark extract; --temp leaves nothing behind, also after SIGINT or SIGTERM
while the program runs; the licence is answered y, n and with no input, and
accepted in advance with a; the packer's refusals; hostile run records made
by hand are refused while the files stay extracted.

With --wine the stub is the Windows .exe: a .bat file gets words that cmd
must not read as commands, and --temp under Wine.
"""
import os
import signal
import struct
import subprocess
import time
import zlib

import independent_check
from run_e2e import run_groups

SCRIPT = b"""#!/bin/sh
{ echo "cwd=$(pwd)"; for a in "$@"; do echo "arg=[$a]"; done
  echo "archive=$ZARK_ARCHIVE"; echo "target=$ZARK_TARGET"; echo "temp=$ZARK_TEMP"; } > "${REPORT:-/dev/stdout}"
[ -n "$WAIT" ] && exec sleep "$WAIT"
exit 3
"""

BATCH = (b"@echo off\r\necho cwd=%CD%\r\necho 1=[%1]\r\necho 2=[%2]\r\necho 3=[%3]\r\necho 4=[%4]\r\n"
         b"echo temp=%ZARK_TEMP%\r\nexit /b 7\r\n")


def write(path, data, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)


def make_app(root, windows=False):
    if windows:
        write(os.path.join(root, "setup.bat"), BATCH)
    else:
        write(os.path.join(root, "bin", "setup.sh"), SCRIPT, 0o755)
    write(os.path.join(root, "readme.txt"), b"read me\n")
    write(os.path.join(root, "data", "notes.txt"), b"notes\n", 0o644)
    write(os.path.join(root, "data", "plain.dat"), b"not a program\n", 0o755)


def stub_run(r, program, args, cwd, stdin=b"", env=None, timeout=120):
    cmd = ([r.wine] if r.wine else []) + [program] + list(args)
    p = subprocess.run(cmd, cwd=cwd, input=stdin, capture_output=True, env=dict(r.env, **(env or {})),
                       timeout=timeout)
    return p.returncode, p.stdout.replace(b"\r\n", b"\n"), p.stderr.replace(b"\r\n", b"\n")


def create(r, work, name, *options, app="app"):
    """zark create; (status, stderr)."""
    cmd = [r.packer, "create", "-q", "--stub", r.stub] + (["--target", "linux"] if not r.wine else [])
    p = subprocess.run(cmd + list(options) + [name, "-C", app, "."], cwd=work, capture_output=True, env=r.env)
    return p.returncode, p.stderr.decode(errors="replace")


def fresh(work, name):
    path = os.path.join(work, name)
    os.makedirs(path)
    return path


def linux_run_cases(r, work):
    if r.wine:
        return
    make_app(os.path.join(work, "app"))
    code, err = create(r, work, "setup.run", "--run", "bin/setup.sh 'two words' \"q\\\"uote\" x\\ y")
    r.check("run: packed", code == 0, err)
    archive = os.path.join(work, "setup.run")

    out_dir = fresh(work, "out")
    code, out, err = stub_run(r, archive, ["--", "user word", "$HOME", "; rm -rf x"], out_dir)
    text = out.decode()
    r.check("run: exit status is the program's", code == 3, (code, err))
    for want in ("cwd=%s\n" % out_dir, "arg=[two words]\narg=[q\"uote]\narg=[x y]\narg=[user word]\n"
                 "arg=[$HOME]\narg=[; rm -rf x]\n", "archive=%s\n" % archive, "target=%s\n" % out_dir, "temp=\n"):
        r.check("run: the program saw " + want.split("=")[0], want in text, text)
    r.check("run: files extracted", os.path.isfile(os.path.join(out_dir, "readme.txt")))

    # Into a named folder, with y: the folder is the working folder.
    named = os.path.join(work, "named")
    code, out, err = stub_run(r, archive, ["eyw=" + named], work)
    r.check("run: w= target is the working folder", code == 3 and ("cwd=%s\n" % named) in out.decode(),
            (code, out, err))

    # The words after "--" without a command letter, and with one.
    flat = fresh(work, "flat")
    code, out, _ = stub_run(r, archive, ["eey", "--"], flat)
    r.check("run: e runs the program from where it was put", code == 3 and ("cwd=%s\n" % flat) in out.decode() and
            os.path.isfile(os.path.join(flat, "setup.sh")), (code, out))

    # Nothing runs for these; each says so or stays silent, with its own status.
    for name, args, status, says in (
            ("t", ["t"], 0, None), ("l", ["l"], 0, b"Runs after extraction: bin/setup.sh 'two words'"),
            ("lv", ["lv"], 0, b"Runs after extraction"), ("n", ["eyn"], 0, b"Not run (option n)")):
        target = fresh(work, "norun-" + name)
        code, out, err = stub_run(r, archive, args, target)
        r.check("no run for %s: status" % name, code == status, (code, err))
        r.check("no run for %s: program silent" % name, b"cwd=" not in out, out)
        if says:
            r.check("no run for %s: says" % name, says in out, out)

    target = fresh(work, "zark-extract")
    p = subprocess.run([r.packer, "extract", archive, target], capture_output=True, env=r.env)
    r.check("no run from zark extract", p.returncode == 0 and b"cwd=" not in p.stdout and
            b"not run by zark extract" in p.stderr, (p.returncode, p.stdout, p.stderr))
    for command in ("list", "test"):
        p = subprocess.run([r.packer, command, archive], capture_output=True, env=r.env)
        r.check("no run from zark " + command, p.returncode == 0 and b"cwd=" not in p.stdout and
                ("not run by zark " + command).encode() in p.stderr, p.stderr)

    # A failed entry: the program is not run, also with f.
    damaged = os.path.join(work, "damaged.run")
    data = bytearray(open(archive, "rb").read())
    at = data.rfind(b"read me\n")
    if at < 0:
        # Compressed: damage the middle of the largest entry's stored data
        # (behind the last entry's header lies a solid group's continuation,
        # whose header has no data after it).
        largest = max(independent_check.load_archive(bytes(data))["entries"], key=lambda e: e["compressed_size"])
        at = largest["header_offset"] + largest["header_length"] + largest["compressed_size"] // 2
    data[at] ^= 0xFF
    write(damaged, bytes(data), 0o755)
    for letters in ("ey", "eyf"):
        code, out, err = stub_run(r, damaged, [letters], fresh(work, "damaged-" + letters))
        r.check("no run after a failed entry (%s)" % letters, code == 1 and b"cwd=" not in out and
                b"not run" in err, (code, out, err))

    # An answer that leaves a file unwritten holds the program back too.
    code, out, err = stub_run(r, archive, [], out_dir, stdin=b"n\n")
    r.check("no run when an answer left a file", code == 1 and b"cwd=" not in out, (code, out, err))

    # Without the record: "--" is no command line the stub takes, as before.
    code, err = create(r, work, "plain.run")
    code, out, err = stub_run(r, os.path.join(work, "plain.run"), ["--", "x"], fresh(work, "plain"))
    r.check("no record: -- is a usage error", code == 1 and b"usage" in err, (code, err))
    code, out, err = stub_run(r, os.path.join(work, "plain.run"), ["en"], work)
    r.check("no record: n is no letter", code == 1 and b"usage" in err, (code, err))


def temp_cases(r, work):
    if r.wine:
        return
    make_app(os.path.join(work, "app"))
    code, err = create(r, work, "temp.run", "--run", "bin/setup.sh", "--temp")
    r.check("temp: packed", code == 0, err)
    archive = os.path.join(work, "temp.run")
    tmp = fresh(work, "tmp")
    env = {"TMPDIR": tmp}
    code, out, err = stub_run(r, archive, [], work, env=env)
    text = out.decode()
    r.check("temp: program's status", code == 3, (code, err))
    r.check("temp: ran in a folder under TMPDIR", ("cwd=%s/zark." % tmp) in text and "temp=%s/zark." % tmp in text,
            text)
    r.check("temp: folder removed", os.listdir(tmp) == [], os.listdir(tmp))
    r.check("temp: nothing in the current folder", not os.path.exists(os.path.join(work, "readme.txt")))

    # Interrupted while the program runs: the program gets the signal, the
    # folder goes.
    for sig in (signal.SIGINT, signal.SIGTERM):
        report = os.path.join(work, "report-%d" % sig)
        p = subprocess.Popen([archive, "eq"], cwd=work, env=dict(r.env, TMPDIR=tmp, REPORT=report, WAIT="60"),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        deadline = time.time() + 30
        while not os.path.exists(report) and time.time() < deadline and p.poll() is None:
            time.sleep(0.05)
        time.sleep(0.2)
        mode = None
        made = os.listdir(tmp)
        if made:
            mode = os.stat(os.path.join(tmp, made[0])).st_mode & 0o777
        r.check("temp: private folder 0700 (%s)" % sig.name, mode == 0o700, (made, mode))
        if p.poll() is None:
            os.kill(p.pid, sig)
        try:
            code = p.wait(timeout=30)
        except subprocess.TimeoutExpired:
            p.kill()
            code = None
        r.check("temp: %s ends the program" % sig.name, code == 128 + sig, code)
        r.check("temp: folder removed after %s" % sig.name, os.listdir(tmp) == [], os.listdir(tmp))

    # n extracts only: where the user is, kept.
    code, out, err = stub_run(r, archive, ["en"], fresh(work, "only"), env=env)
    r.check("temp: n extracts into the current folder", code == 0 and
            os.path.isfile(os.path.join(work, "only", "readme.txt")) and os.listdir(tmp) == [], (code, err))
    # The packer refuses --temp alone.
    code, err = create(r, work, "bad.run", "--temp")
    r.check("temp: refused without --run", code == 2 and "--temp needs --run" in err, err)


def licence_cases(r, work):
    if r.wine:
        return
    make_app(os.path.join(work, "app"))
    write(os.path.join(work, "LICENCE"), b"You may use this.\r\nNo \x1b[31mwarranty.\n")
    code, err = create(r, work, "lic.run", "--run", "bin/setup.sh", "--license", "LICENCE")
    r.check("licence: packed", code == 0, err)
    archive = os.path.join(work, "lic.run")
    code, err = create(r, work, "plain.run")
    for name, letters, answer, accepted in (("y", [], b"y\n", True), ("n", [], b"n\n", False),
                                            ("end of input", [], b"", False), ("yes", [], b"yes\n", False),
                                            ("a", ["ea"], b"", True)):
        target = fresh(work, "lic-" + name.replace(" ", "-"))
        code, out, err = stub_run(r, archive, letters, target, stdin=answer)
        asked = b"Do you accept the licence? (y/n)" in out
        r.check("licence %s: asked" % name, asked == (not letters), out)
        if asked:
            r.check("licence %s: text shown, controls as ?" % name,
                    b"You may use this.\nNo ?[31mwarranty.\n" in out, out)
        r.check("licence %s: status" % name, code == (3 if accepted else 1), (code, err))
        r.check("licence %s: written" % name, (os.listdir(target) != []) == accepted, os.listdir(target))
    target = fresh(work, "lic-zark-extract")
    p = subprocess.run([r.packer, "extract", "--accept-license", archive, target], capture_output=True, env=r.env,
                       stdin=subprocess.DEVNULL)
    r.check("licence: zark extract --accept-license", p.returncode == 0 and os.listdir(target) != [] and
            b"Do you accept" not in p.stdout, (p.returncode, p.stderr))
    target = fresh(work, "lic-zark-extract-asks")
    p = subprocess.run([r.packer, "extract", archive, target], capture_output=True, env=r.env, stdin=subprocess.DEVNULL)
    r.check("licence: zark extract asks", p.returncode == 1 and os.listdir(target) == [] and
            b"Do you accept" in p.stdout, (p.returncode, p.stderr))
    p = subprocess.run([r.packer, "extract", "--accept-license", os.path.join(work, "plain.run"),
                        fresh(work, "plain-accept")], capture_output=True, env=r.env)
    r.check("licence: --accept-license on an archive without one", p.returncode == 0, p.stderr)
    for letters in ("t", "l"):
        code, out, err = stub_run(r, archive, [letters], work, stdin=b"")
        r.check("licence: %s does not ask" % letters, code == 0 and b"Do you accept" not in out, (code, out))


def packer_refusal_cases(r, work):
    if r.wine:
        return
    make_app(os.path.join(work, "app"))
    for name, options, says in (
            ("absolute", ["--run", "/bin/sh"], "must be a relative path"),
            ("dot dot", ["--run", "../app/bin/setup.sh"], "must be a relative path"),
            ("not packed", ["--run", "bin/other.sh"], "is not one of the files packed"),
            ("folder", ["--run", "bin"], "is a folder"),
            ("no execute bit", ["--run", "data/notes.txt"], "no execute permission"),
            ("signature format", ["--run", "bin/setup.sh", "--format", "signature", "--encoding", "sjis"],
             "need the magic format"),
            ("control in a word", ["--run", "bin/setup.sh 'a\x07b'"], "control character")):
        code, err = create(r, work, "refused.run", *options)
        r.check("packer refuses %s" % name, code == 1 and says in err, (code, err))
        r.check("packer refuses %s: nothing written" % name, not os.path.exists(os.path.join(work, "refused.run")))
    for name, options, says in (("unclosed quote", ["--run", "bin/setup.sh 'a"], "not closed"),
                                ("empty", ["--run", ""], "--run takes the program")):
        code, err = create(r, work, "refused.run", *options)
        r.check("packer usage: %s" % name, code == 2 and says in err, (code, err))
    # For Windows: a program Windows starts.
    cmd = [r.packer, "create", "-q", "--plain", "--run", "bin/setup.sh", "w.zar", "-C", "app", "."]
    p = subprocess.run(cmd, cwd=work, capture_output=True, env=r.env)
    r.check("packer refuses a Windows program it cannot start", p.returncode == 1 and
            b"Windows cannot start this file" in p.stderr, p.stderr)


def hand_made(stub, archive, records):
    """A self-extracting file of `stub` and the plain `archive` with its
    archive header's records replaced by `records` ((type, body) pairs)."""
    header_length = struct.unpack(">H", archive[:2])[0]
    entries = archive[header_length:]
    chain = b""
    lengths = [len(body) + 3 for _, body in records] + [0]
    chain = struct.pack(">H", lengths[0])
    for (kind, body), following in zip(records, lengths[1:]):
        chain += bytes([kind]) + body + struct.pack(">H", following)
    header = archive[2:12]
    new_header = struct.pack(">H", 12 + len(chain)) + header + chain
    body = stub + struct.pack(">I", zlib.crc32(stub)) + new_header + entries
    return body + struct.pack(">I", len(stub) + 4)


def item(text):
    return struct.pack(">H", len(text)) + text


def hostile_record_cases(r, work):
    if r.wine:
        return
    make_app(os.path.join(work, "app"))
    p = subprocess.run([r.packer, "create", "-q", "--plain", "--target", "linux", "--store", "plain.zar", "-C", "app",
                        "."], cwd=work, capture_output=True, env=r.env)
    r.check("hostile: plain archive packed", p.returncode == 0, p.stderr)
    archive = open(os.path.join(work, "plain.zar"), "rb").read()
    stub = open(r.stub, "rb").read()
    good = b"\0" + item(b"bin\0setup.sh")
    cases = (
        ("dot dot", b"\0" + item(b"..\0bin\0setup.sh"), b"no such file"),
        ("absolute", b"\0" + item(b"\0bin\0setup.sh"), b"no such file"),
        ("slash inside", b"\0" + item(b"/bin/sh"), b"no such file"),
        ("drive", b"\0" + item(b"C:setup.sh"), b"no such file"),
        ("device", b"\0" + item(b"CON"), b"no such file"),
        ("folder", b"\0" + item(b"bin"), b"no such file"),
        ("not held", b"\0" + item(b"bin\0other.sh"), b"no such file"),
        ("damaged", b"\0" + b"\0\x40bin", b"damaged"),
        ("too long", good + item(b"w" * 9000), b"too long"),
        ("not UTF-8", b"\0" + item(b"bin\0set\xffup.sh"), b"no text of its name encoding"),
        ("control", b"\0" + item(b"bin\0setup.sh") + item(b"\x1b]0;x\x07"), b"control characters"),
        ("no execute bit", b"\0" + item(b"data\0notes.txt"), b"cannot start the program"),
    )
    for name, body, says in cases:
        path = os.path.join(work, "hostile.run")
        write(path, hand_made(stub, archive, [(0x53, body)]), 0o755)
        target = fresh(work, "hostile-" + name.replace(" ", "-"))
        code, out, err = stub_run(r, path, ["ey"], target)
        r.check("hostile %s: refused" % name, code == 1 and b"cwd=" not in out and says in err, (code, out, err))
        r.check("hostile %s: files stay" % name, os.path.isfile(os.path.join(target, "readme.txt")))
    # The same record, sound, runs: the hand-made file is right but for the record.
    write(path, hand_made(stub, archive, [(0x53, good)]), 0o755)
    code, out, err = stub_run(r, path, ["ey"], fresh(work, "hand-made-good"))
    r.check("hand-made sound record runs", code == 3 and b"cwd=" in out, (code, out, err))
    # A later record replaces an earlier one; a record of an unknown type is skipped.
    write(path, hand_made(stub, archive, [(0x53, b"\0" + item(b"..\0x")), (0x7E, b"??"), (0x53, good)]), 0o755)
    code, out, err = stub_run(r, path, ["ey"], fresh(work, "hand-made-later"))
    r.check("the later run record counts", code == 3, (code, out, err))


def windows_cases(r, work):
    if not r.wine:
        return
    make_app(os.path.join(work, "app"), windows=True)
    code, err = create(r, work, "setup.exe", "--run", "setup.bat 'stored word'")
    r.check("windows: packed", code == 0, err)
    archive = os.path.join(work, "setup.exe")
    target = fresh(work, "out")
    code, out, err = stub_run(r, archive, ["ey", "--", "x&echo INJECTED", "q\"uo te", "a|b>c"], target)
    text = out.decode(errors="replace")
    r.check("windows: exit status is the batch file's", code == 7, (code, err))
    r.check("windows: working folder", ("cwd=Z:" + target.replace("/", "\\") + "\n") in text, text)
    r.check("windows: words arrive as data", '1=["stored word"]\n2=["x&echo INJECTED"]\n3=["q""uo te"]\n'
            '4=["a|b>c"]\n' in text, text)
    r.check("windows: nothing injected", "\nINJECTED" not in text, text)
    code, out, err = stub_run(r, archive, ["t"], target)
    r.check("windows: no run for t", code == 0 and b"cwd=" not in out, (code, out))

    # A program: a self-extracting file of its own, started by its full
    # path with a word that holds a space.
    write(os.path.join(work, "inner", "inside.txt"), b"inside\n")
    code, err = create(r, work, os.path.join("app", "inner.exe"), app="inner")
    code, err = create(r, work, "outer.exe", "--run", "inner.exe")
    r.check("windows exe: packed", code == 0, err)
    target = fresh(work, "exe")
    code, out, err = stub_run(r, os.path.join(work, "outer.exe"), ["ey", "--", "eyw=sub dir"], target)
    r.check("windows exe: ran with its words", code == 0 and
            os.path.isfile(os.path.join(target, "sub dir", "inside.txt")), (code, out, err))
    code, out, err = stub_run(r, os.path.join(work, "outer.exe"), ["ey", "--", "bogus"], target)
    r.check("windows exe: its exit status", code == 1 and b"usage" in err, (code, out, err))

    code, err = create(r, work, "temp.exe", "--run", "setup.bat", "--temp")
    code, out, err = stub_run(r, os.path.join(work, "temp.exe"), [], work)
    text = out.decode(errors="replace")
    r.check("windows temp: status", code == 7, (code, err))
    temp = [line[5:] for line in text.split("\n") if line.startswith("temp=")]
    r.check("windows temp: named", temp and temp[0].startswith("C:\\"), text)
    if temp and temp[0].startswith("C:\\"):
        prefix = r.env.get("WINEPREFIX", os.path.expanduser("~/.wine"))
        folder = os.path.join(prefix, "drive_c", *temp[0][3:].split("\\"))
        # Wine may show the folder under another case of its names.
        parent = os.path.dirname(folder)
        left = [n for n in os.listdir(parent) if n.lower() == os.path.basename(folder).lower()] \
            if os.path.isdir(parent) else []
        r.check("windows temp: folder removed", left == [], (folder, left))


def main():
    return run_groups((linux_run_cases, temp_cases, licence_cases, packer_refusal_cases, hostile_record_cases,
                       windows_cases), "zark-installer-")


if __name__ == "__main__":
    import sys
    sys.exit(main())
