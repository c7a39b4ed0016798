#!/usr/bin/env python3
"""An entry of more than 4 GiB and a date past 2038, packed for the system
under test (the Linux stub, or the .exe under Wine), tested, listed and
extracted byte for byte. The source is a sparse file with marks at its
start, across the 4 GiB line and at its end; the archive is compressed, so
only the extracted copy takes its size on disk, and only while it is
compared.

  large_cases.py --packer ZARK --stub ZARKSFX [--wine WINE --locale L]
"""
import os
import subprocess
import sys

from run_e2e import run_groups

BIG_SIZE = (4 << 30) + 12345
LATE_TIME = 4115505600  # 2100-06-01 04:00:00 UTC


def make_sparse(path):
    with open(path, "wb") as f:
        f.write(b"START")
        f.seek((4 << 30) - 2)
        f.write(b"CROSS")
        f.seek(BIG_SIZE - 3)
        f.write(b"END")


def run_long(r, program, args, cwd):
    """The program with room for 4 GiB of work (r.run allows two minutes)."""
    cmd = ([r.wine] if r.wine else []) + [program] + list(args)
    p = subprocess.run(cmd, cwd=cwd, capture_output=True, env=r.env, timeout=900)
    return p.returncode, p.stdout.replace(b"\r\n", b"\n"), p.stderr.replace(b"\r\n", b"\n")


def large_cases(r, work):
    src = os.path.join(work, "src")
    os.makedirs(src)
    make_sparse(os.path.join(src, "big.bin"))
    late = os.path.join(src, "late.txt")
    with open(late, "wb") as f:
        f.write(b"late\n")
    os.utime(late, (LATE_TIME, LATE_TIME))
    sfx = r.pack(os.path.join(work, "large.exe"), ["big.bin", "late.txt"], src)
    try:
        code, out, err = r.run(sfx, ["l"], work)
        r.check("large: listed", code == 0 and b"4294979641" in out and b"2100/06/01" in out, repr((code, out, err)))
        code, out, err = run_long(r, sfx, ["tq"], work)
        r.check("large: tested", code == 0, repr((code, err[-400:])))
        target = os.path.join(work, "out")
        os.makedirs(target)
        code, out, err = run_long(r, sfx, ["eq"], target)
        r.check("large: extracted", code == 0, repr((code, err[-400:])))
        got = os.path.join(target, "big.bin")
        if code == 0:
            same = subprocess.run(["cmp", got, os.path.join(src, "big.bin")], capture_output=True)
            r.check("large: byte for byte", same.returncode == 0, repr(same.stdout + same.stderr))
            r.check("large: date past 2038", int(os.stat(os.path.join(target, "late.txt")).st_mtime) == LATE_TIME,
                    repr(os.stat(os.path.join(target, "late.txt")).st_mtime))
    finally:
        for path in (os.path.join(work, "out", "big.bin"), sfx):
            if os.path.exists(path):
                os.remove(path)


if __name__ == "__main__":
    sys.exit(run_groups((large_cases,), "zark-large-"))
