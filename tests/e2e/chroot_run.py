#!/usr/bin/env python3
"""A self-extracting file run in an empty root: a chroot that holds nothing
but the file (no /proc, no libraries, no locale or time zone data) lists,
tests and extracts exactly as on the host.

  chroot_run.py --packer ZARK --stub ZARKSFX

Needs root for chroot; exits with 77 (skipped) where chroot is not
permitted.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77


def tree(root, leave_out=()):
    """Relative path -> file bytes (None for a folder) of everything below root."""
    found = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root)
            if rel in leave_out:
                continue
            if os.path.isdir(path):
                found[rel] = None
            else:
                with open(path, "rb") as f:
                    found[rel] = f.read()
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--packer", required=True)
    parser.add_argument("--stub", required=True)
    args = parser.parse_args()

    chroot = shutil.which("chroot") or "/usr/sbin/chroot"
    if os.geteuid() != 0 or not os.path.exists(chroot):
        print("SKIPPED: running in an empty root needs root and chroot(8)")
        return SKIPPED

    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "source")
        os.makedirs(os.path.join(source, "docs", "sub"))
        files = {
            "readme.txt": b"plain text, plain text, plain text\n" * 300,
            os.path.join("docs", "\u65e5\u672c\u8a9e.txt"): "\u3042\u3044\u3046".encode() * 500,
            os.path.join("docs", "sub", "data.bin"): bytes(range(256)) * 64,
            os.path.join("docs", "empty"): b"",
        }
        for rel, data in files.items():
            with open(os.path.join(source, rel), "wb") as f:
                f.write(data)
        archive = os.path.join(work, "made.run")
        packed = subprocess.run([os.path.abspath(args.packer), "create", "--target", "linux",
                                 "--stub", os.path.abspath(args.stub),
                                 archive, "readme.txt", "docs"], cwd=source, capture_output=True)
        if packed.returncode != 0:
            print("FAIL: packing:", packed.stderr.decode(errors="replace"))
            return 1

        root = os.path.join(work, "root")
        host = os.path.join(work, "host")
        host_out = os.path.join(work, "host_out")
        for folder in (root, host, host_out):
            os.mkdir(folder)
        for folder in (root, host):
            shutil.copy(archive, os.path.join(folder, "x.run"))
            os.chmod(os.path.join(folder, "x.run"), 0o755)
            # A link to it in a folder, reached through "..".
            os.mkdir(os.path.join(folder, "sub"))
            os.symlink("../x.run", os.path.join(folder, "sub", "link.run"))
        host_program = os.path.join(host, "x.run")

        # The same environment on both sides; in the root, the program finds
        # itself by its first argument: an absolute path, a name on the PATH,
        # a path relative to the working folder, a link.
        env = {"PATH": "/", "TZ": "UTC"}
        cases = [("/x.run", ["l"]), ("x.run", ["lv"]), ("/x.run", ["t"]), ("sub/../sub/link.run", ["l"]),
                 ("./x.run", [])]
        failures = 0
        for program, command in cases:
            inside = subprocess.run([chroot, root, program] + command, capture_output=True, env=env,
                                    stdin=subprocess.DEVNULL, timeout=120)
            if inside.returncode == 125 and b"Operation not permitted" in inside.stderr:
                print("SKIPPED: chroot is not permitted here:", inside.stderr.decode(errors="replace").strip())
                return SKIPPED
            outside = subprocess.run([host_program] + command, capture_output=True, env=env, cwd=host_out,
                                     stdin=subprocess.DEVNULL, timeout=120)
            expected = [outside.returncode] + [
                stream.replace(host_program.encode(), b"/x.run") for stream in (outside.stdout, outside.stderr)]
            got = [inside.returncode, inside.stdout, inside.stderr]
            name = " ".join([program] + command)
            if got != expected:
                failures += 1
                print("FAIL: %s in the empty root\n  host: %r\n  root: %r" % (name, expected, got))
            elif outside.returncode != 0:
                failures += 1
                print("FAIL: %s exits with %d: %r" % (name, outside.returncode, outside.stderr))
            else:
                print("ok: %s" % name)

        extracted = tree(root, leave_out=("x.run", "sub", os.path.join("sub", "link.run")))
        if extracted != tree(host_out) or extracted != tree(source):
            failures += 1
            print("FAIL: the files extracted in the empty root differ:", sorted(extracted))
        else:
            print("ok: the empty root holds the same files as the host and the source")
        print("%d failed" % failures)
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
