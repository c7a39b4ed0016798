"""End-to-end cases of symbolic links and folder times, a group of run_e2e.py.

On Linux: a release tree packed for Linux comes back with its library chain
and its dangling link as links and its folders with their times; hand-made
links that lead out of the target are refused while the rest is written.
Under Wine: the .exe skips each link with a report and exits with 1, the
rest written.
"""
import os
import subprocess
import tempfile

import independent_check as ic

FOLDER_TIME = 981173106  # 2001-02-03 04:05:06 UTC
INNER_TIME = 1000000000  # 2001-09-09 01:46:40 UTC


def release_tree(root):
    lib, doc = os.path.join(root, "rel", "lib"), os.path.join(root, "rel", "doc")
    os.makedirs(lib)
    os.makedirs(doc)
    with open(os.path.join(lib, "libmyapp.so.1.0.0"), "wb") as f:
        f.write(b"\x7fELF library\n")
    os.symlink("libmyapp.so.1.0.0", os.path.join(lib, "libmyapp.so.1"))
    os.symlink("libmyapp.so.1", os.path.join(lib, "libmyapp.so"))
    os.symlink("../gone", os.path.join(doc, "dangling"))
    os.utime(lib, (INNER_TIME, INNER_TIME))
    os.utime(doc, (INNER_TIME, INNER_TIME))
    os.utime(os.path.join(root, "rel"), (FOLDER_TIME, FOLDER_TIME))


def packed_release_cases(r, work):
    src = os.path.join(work, "src")
    release_tree(src)
    out = os.path.join(work, "release.run")
    p = subprocess.run([r.packer, "create", "--target", "linux", "--stub", r.stub, out, "rel"], cwd=src,
                       capture_output=True, env=r.env)
    r.check("links: packed with a warning for the dangling link",
            p.returncode == 0 and b"rel/doc/dangling: is a link to nothing" in p.stderr and b"3 links" in p.stderr,
            repr((p.returncode, p.stderr)))
    code, out_text, err = r.run(out, ["l"], work)
    r.check("links: listed with their targets", code == 0 and b"rel\\lib\\libmyapp.so -> libmyapp.so.1" in out_text,
            repr((code, out_text, err)))
    target = tempfile.mkdtemp(dir=work)
    code, _, err = r.run(out, ["eq"], target)
    lib = os.path.join(target, "rel", "lib")
    r.check("links: extracted", code == 0 and err == b"", repr((code, err)))
    r.check("links: the chain is links", os.readlink(os.path.join(lib, "libmyapp.so")) == "libmyapp.so.1" and
            os.readlink(os.path.join(lib, "libmyapp.so.1")) == "libmyapp.so.1.0.0" and
            open(os.path.join(lib, "libmyapp.so"), "rb").read() == b"\x7fELF library\n",
            repr(os.listdir(lib)))
    dangling = os.path.join(target, "rel", "doc", "dangling")
    r.check("links: the dangling link is kept", os.path.islink(dangling) and os.readlink(dangling) == "../gone")
    times = [int(os.stat(os.path.join(target, *p)).st_mtime) for p in (["rel"], ["rel", "lib"], ["rel", "doc"])]
    r.check("links: folder times restored", times == [FOLDER_TIME, INNER_TIME, INNER_TIME], repr(times))


def hand_made_archive(r, work):
    """Links made by hand: inside, absolute, leading out, and a file after
    a link of its name."""
    items = [
        ic.Item(["d"], is_dir=True, wtime=FOLDER_TIME),
        ic.Item(["d", "good"], method=0, link=["..", "after.txt"]),
        ic.Item(["d", "absolute"], method=0, link=["", "etc", "passwd"]),
        ic.Item(["d", "escape"], method=0, link=["..", "..", "outside", "victim"]),
        ic.Item(["through"], method=0, link=["d"]),
        ic.Item(["through", "x.txt"], b"not through a link\n", method=0),
        ic.Item(["after.txt"], b"after\n", method=0),
    ]
    sfx = os.path.join(work, "links.exe")
    with open(sfx, "wb") as f:
        f.write(ic.self_extracting(open(r.stub, "rb").read(), ic.magic_archive(items, 1)))
    os.chmod(sfx, 0o755)
    return sfx


def hand_made_cases(r, work):
    sfx = hand_made_archive(r, work)
    d = tempfile.mkdtemp(dir=work)
    target, outside = os.path.join(d, "target"), os.path.join(d, "outside")
    os.makedirs(target)
    os.makedirs(outside)
    with open(os.path.join(outside, "victim"), "wb") as f:
        f.write(b"outside")
    code, out, err = r.run(sfx, ["x"], target)
    lines = err.split(b"\n")
    files_written = (open(os.path.join(target, "after.txt"), "rb").read() == b"after\n" and
                     open(os.path.join(target, "through", "x.txt"), "rb").read() == b"not through a link\n")
    r.check("hand-made links: the files written, the run failed", code == 1 and files_written, repr((code, err)))
    r.check("hand-made links: the folder's time restored",
            int(os.stat(os.path.join(target, "d")).st_mtime) == FOLDER_TIME)
    if r.wine:
        for name in (b"good", b"absolute", b"escape", b"through"):
            r.check("links under wine: %s skipped and reported" % name.decode(),
                    any(line.endswith(b"Not Supported.") and name in line for line in lines), repr(err))
        r.check("links under wine: none made", sorted(os.listdir(os.path.join(target, "d"))) == [],
                repr(os.listdir(os.path.join(target, "d"))))
        return
    r.check("hand-made links: the link inside made", os.readlink(os.path.join(target, "d", "good")) == "../after.txt")
    for name in (b"absolute", b"escape"):
        r.check("hand-made links: %s refused" % name.decode(),
                any(line.endswith(b"Invalid parameter.") and name in line for line in lines) and
                not os.path.lexists(os.path.join(target, "d", name.decode())), repr(err))
    r.check("hand-made links: a folder in the link's way is left alone",
            any(line.endswith(b"Permission denied.") and b"through" in line for line in lines) and
            not os.path.islink(os.path.join(target, "through")), repr(err))
    r.check("hand-made links: outside untouched", os.listdir(outside) == ["victim"] and
            open(os.path.join(outside, "victim"), "rb").read() == b"outside")


def link_cases(r, work):
    if not r.wine:
        packed_release_cases(r, work)
    hand_made_cases(r, work)
