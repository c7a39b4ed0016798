#!/usr/bin/env python3
"""The Windows .exe as a publisher ships it and a user downloads it, under
Wine:

  signed_and_marked_cases.py --packer ZARK --stub ZARKSFX.EXE --wine WINE64 [--locale LOCALE]

Signed: a self-extracting file signed with osslsigncode (with a certificate
made here by openssl) verifies, and lists, tests and extracts exactly as the
unsigned file does; a byte changed after signing, in the program part or in
the archive, is reported as in the unsigned file, and the signature no
longer verifies.

Marked: a self-extracting file with a Zone.Identifier stream (Wine keeps a
stream as the file "NAME:Zone.Identifier") gives every file it extracts the
same stream, a file it replaces after the overwrite question too, and no
folder; one without a stream gives none.
"""
import os
import subprocess
import sys
import tempfile

from run_e2e import make_tree, run_groups, tree_files

MARK = "[ZoneTransfer]\r\nZoneId=3\r\nReferrerUrl=https://example.org/\r\nHostUrl=https://example.org/app.exe\r\n"
STREAM = ":Zone.Identifier"


def make_source(root):
    make_tree(root)
    with open(os.path.join(root, "src", "sub", "日本語.txt"), "wb") as f:
        f.write("日本語\n".encode())


def tool(*cmd):
    r = subprocess.run(list(cmd), capture_output=True)
    if r.returncode != 0:
        raise RuntimeError("%s failed: %s" % (cmd[0], r.stderr.decode(errors="replace")))


def signed_cases(r, work):
    key, cert = os.path.join(work, "key.pem"), os.path.join(work, "cert.pem")
    tool("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
         "-days", "2", "-subj", "/CN=zark test publisher")

    def sign(unsigned, signed):
        tool("osslsigncode", "sign", "-certs", cert, "-key", key, "-n", "zark test", "-in", unsigned,
             "-out", signed)
        os.chmod(signed, 0o755)
        # The listing's total line shows the file's own time: the signed copy
        # takes the unsigned one's, so that signing across a second changes
        # nothing in the listings compared.
        made = os.stat(unsigned)
        os.utime(signed, ns=(made.st_atime_ns, made.st_mtime_ns))

    def verifies(path):
        return subprocess.run(["osslsigncode", "verify", "-CAfile", cert, path],
                              capture_output=True).returncode == 0

    def outcome(program, args, cwd, stdin=b""):
        """Exit status and output with the program's path made neutral."""
        code, out, err = r.run(program, args, cwd, stdin)
        shown = r.program_name(program).encode()
        return code, out.replace(shown, b"ARCHIVE"), err.replace(shown, b"ARCHIVE")

    src = os.path.join(work, "tree")
    make_source(src)
    for d in ("unsigned", "signed"):
        os.makedirs(os.path.join(work, d))
    # Stored, so that a byte of a file's data can be found in the archive.
    unsigned = r.pack(os.path.join(work, "unsigned", "app.exe"), ["src"], src, "--store")
    signed = os.path.join(work, "signed", "app.exe")
    sign(unsigned, signed)
    r.check("signature verifies", verifies(signed))

    for args in (["l"], ["lv"], ["t"]):
        a, b = outcome(unsigned, args, work), outcome(signed, args, work)
        r.check("signed %s" % args[0], b[0] == 0 and a == b, repr((a, b)))
    trees = []
    for program in (unsigned, signed):
        d = tempfile.mkdtemp(dir=work)
        result = outcome(program, [], d)
        trees.append((result, tree_files(d)))
    r.check("signed extract", trees[0][0][0] == 0 and trees[0] == trees[1], repr(trees[1][0]))

    # One byte changed after signing, the same in the unsigned file: in the
    # DOS stub's message (the loader does not read it) and in the archive.
    data_offset = open(unsigned, "rb").read().index(b"hello, world")
    for what, offset, args, report in (("program part", 0x60, ["l"], b"Something wrong with executable parts."),
                                       ("archive", data_offset + 5, ["t"], b"CRC error detected.")):
        results = []
        for program in (unsigned, signed):
            changed = os.path.join(os.path.dirname(program), "changed.exe")
            data = bytearray(open(program, "rb").read())
            data[offset] ^= 0x01
            with open(changed, "wb") as f:
                f.write(data)
            os.chmod(changed, 0o755)
            results.append(outcome(changed, args, work))
        r.check("signed with its %s changed" % what,
                results[0][0] == 1 and report in results[0][2] and results[0] == results[1], repr(results))
        r.check("signature of the changed %s fails" % what, not verifies(changed))


def marked_cases(r, work):
    src = os.path.join(work, "tree")
    make_source(src)
    marked = r.pack(os.path.join(work, "app.exe"), ["src"], src)
    with open(marked + STREAM, "w", newline="") as f:
        f.write(MARK)
    plain = r.pack(os.path.join(work, "plain.exe"), ["src"], src)
    source = tree_files(src)

    def marked_tree(mark):
        expected = dict(source)
        for name, data in source.items():
            if data is not None:
                expected[name + STREAM] = mark
        return expected

    # Every file, none of the folders; nothing else left behind.
    d = tempfile.mkdtemp(dir=work)
    code, out, err = r.run(marked, ["eq"], d)
    got = tree_files(d)
    r.check("marked extract", code == 0 and got == marked_tree(MARK.encode()), repr((code, err, sorted(got))))
    # Files replaced after the question: the temporary file's mark goes with
    # it, and none stays behind.
    d = tempfile.mkdtemp(dir=work)
    for name, data in source.items():
        path = os.path.join(d, name)
        if data is None:
            os.makedirs(path, exist_ok=True)
        else:
            with open(path, "wb") as f:
                f.write(b"old")
    answers = b"y\n" * sum(data is not None for data in source.values())
    code, out, err = r.run(marked, ["e"], d, answers)
    got = tree_files(d)
    r.check("marked replace", code == 0 and b"Overwrite" in out and got == marked_tree(MARK.encode()),
            repr((code, err, sorted(got))))

    # Without a stream, none.
    d = tempfile.mkdtemp(dir=work)
    code, out, err = r.run(plain, ["eq"], d)
    got = tree_files(d)
    r.check("unmarked extract", code == 0 and got == source, repr((code, err, sorted(got))))

    # A stream above 64 KiB: its first 64 KiB are copied.
    big = (MARK + "x" * 70000).encode()
    with open(marked + STREAM, "wb") as f:
        f.write(big)
    d = tempfile.mkdtemp(dir=work)
    code, out, err = r.run(marked, ["eq"], d)
    got = tree_files(d)
    r.check("large mark", code == 0 and got == marked_tree(big[:65536]), repr((code, err)))

    # A stream that cannot be written (a folder holds its name) or read (the
    # same at the program): no failure, the files are there.
    d = tempfile.mkdtemp(dir=work)
    os.makedirs(os.path.join(d, "src", "a.txt" + STREAM))
    code, out, err = r.run(marked, ["eq"], d)
    got = tree_files(d)
    r.check("mark not written", code == 0 and got.get("src/a.txt") == source["src/a.txt"] and
            got.get("src/empty" + STREAM) == big[:65536], repr((code, err)))
    os.remove(marked + STREAM)
    os.makedirs(marked + STREAM)
    d = tempfile.mkdtemp(dir=work)
    code, out, err = r.run(marked, ["eq"], d)
    got = tree_files(d)
    r.check("mark not read", code == 0 and got == source, repr((code, err, sorted(got))))

    # Links where Wine keeps marks: one at a new file's mark, one at the
    # mark of a file that is replaced, one at the program's own. None is
    # written, read or removed through; the replaced file's old mark link
    # gives way to the new file's mark, moved from its temporary file.
    secret = os.path.join(work, "secret")
    with open(secret, "wb") as f:
        f.write(b"not a mark")
    os.rmdir(marked + STREAM)
    with open(marked + STREAM, "w", newline="") as f:
        f.write(MARK)
    d = tempfile.mkdtemp(dir=work)
    os.makedirs(os.path.join(d, "src", "sub"))
    os.symlink(secret, os.path.join(d, "src", "a.txt" + STREAM))
    with open(os.path.join(d, "src", "empty"), "wb") as f:
        f.write(b"old")
    os.symlink(secret, os.path.join(d, "src", "empty" + STREAM))
    code, out, err = r.run(marked, ["ey"], d)
    got = tree_files(d)
    replaced_mark = os.path.join(d, "src", "empty" + STREAM)
    r.check("mark links: not written through", code == 0 and open(secret, "rb").read() == b"not a mark" and
            got.get("src/a.txt") == source["src/a.txt"] and os.path.islink(os.path.join(d, "src", "a.txt" + STREAM)),
            repr((code, err, sorted(got))))
    r.check("mark links: the replaced file's link gives way", got.get("src/empty") == b"" and
            not os.path.islink(replaced_mark) and got.get("src/empty" + STREAM) == MARK.encode() and
            not any(".zark-" in n for n in got), repr(sorted(got)))
    os.remove(marked + STREAM)
    os.symlink(secret, marked + STREAM)
    d = tempfile.mkdtemp(dir=work)
    code, out, err = r.run(marked, ["eq"], d)
    got = tree_files(d)
    r.check("mark link at the program: not read", code == 0 and got == source, repr((code, err, sorted(got))))


def main():
    return run_groups((signed_cases, marked_cases), "zark-signed-", wine_required=True)


if __name__ == "__main__":
    sys.exit(main())
