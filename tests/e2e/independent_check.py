#!/usr/bin/env python3
"""A second reader, ZAR decoder and writer of zark archives, written apart
from the C++ sources, checked against the programs in both directions:

  A) self-extracting files made by the packer are read and decoded here and
     compared with the packed tree;
  B) self-extracting files written here (every name encoding, both layouts,
     the prefix-block trailers, stored and ZAR entries with hand-made and
     locally encoded blocks, damaged files) are run through the Linux stub.

  independent_check.py --packer ZARK --stub ZARKSFX

Standard library only. Prints one line per failure and a summary line.
"""
import argparse
import lzma
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib


# ---------------------------------------------------------------- names ---

def sjis_lead(b):
    return 0x81 <= b <= 0x9F or 0xE0 <= b <= 0xFC


def sjis_trail(b):
    return 0x40 <= b <= 0x7E or 0x80 <= b <= 0xFC


def cp932_char(code):
    """One Shift-JIS character code to one UTF-16 unit (as a str)."""
    if code < 0x80:
        return chr(code)
    raw = bytes([code]) if code < 0x100 else bytes([code >> 8, code & 0xFF])
    return raw.decode("cp932", errors="replace")[:1]


def utf16_to_utf8(text):
    return text.replace("\ufeff", "").encode("utf-8", errors="surrogatepass")


def sjis_to_text(raw):
    out, i, n = [], 0, len(raw)
    while i < n:
        b = raw[i]
        if not sjis_lead(b):
            out.append(cp932_char(b))
            i += 1
        elif i + 1 == n:
            break
        elif sjis_trail(raw[i + 1]):
            out.append(cp932_char(b * 256 + raw[i + 1]))
            i += 2
        else:
            i += 1
    return "".join(out)


def sjis_to_jis(c):
    if c < 0x100 or (c >> 8) >= 0xF0:
        return c
    s1, s2 = c >> 8, c & 0xFF
    j1 = (2 * (s1 - 0x70) if s1 < 0xA0 else 2 * (s1 - 0xB0)) & 0xFF
    t = (s2 - 1) & 0xFF if s2 >= 0x80 else s2
    if t >= 0x9E:
        j2 = (t - 0x7D) & 0xFF
    else:
        j1 = (j1 - 1) & 0xFF
        j2 = (t - 0x1F) & 0xFF
    return j1 * 256 + j2


def jis_to_sjis(c):
    c &= 0xFFFF
    if c < 0x100:
        return c
    j1, j2 = c >> 8, c & 0xFF
    if j1 & 1:
        s2 = (j2 + 0x1F) & 0xFF
        if s2 >= 0x7F:
            s2 = (s2 + 1) & 0xFF
    else:
        s2 = (j2 + 0x7E) & 0xFF
    s1 = int((j1 - 0x21) / 2) + 0x81
    if s1 >= 0xA0:
        s1 += 0x40
    return (s1 & 0xFF) * 256 + s2


def euc_to_jis(c):
    if (c & 0xFFFF) < 0x80:
        return c
    if (c >> 8) & 0xFF == 0x8E:
        return c & 0xFF
    return c - 0x8080


def jis_to_euc(c):
    if c < 0x80:
        return c
    if c < 0x100:
        return (c + 0x8E00) & 0xFFFF
    return (c + 0x8080) & 0xFFFF


def eucjp_to_text(raw):
    out, i, n = [], 0, len(raw)
    while i < n:
        c = raw[i]
        i += 1
        if c >= 0x80:
            if i >= n:
                break
            c = c * 256 + raw[i]
            i += 1
        if 0x8FA0 <= c <= 0x8FFF:
            if i >= n:
                break
            c = c * 256 + raw[i]
            i += 1
        out.append(cp932_char(jis_to_sjis(euc_to_jis(c)) & 0xFFFF))
    return "".join(out)


def utf8_encode_value(v):
    """RFC 2279 form of one value, up to six bytes."""
    if v <= 0x7F:
        return bytes([v])
    for count, limit, lead in ((2, 0x7FF, 0xC0), (3, 0xFFFF, 0xE0), (4, 0x1FFFFF, 0xF0),
                               (5, 0x3FFFFFF, 0xF8), (6, 0x7FFFFFFF, 0xFC)):
        if v <= limit:
            tail = [0x80 | ((v >> (6 * k)) & 0x3F) for k in range(count - 2, -1, -1)]
            return bytes([lead | (v >> (6 * (count - 1)))] + tail)
    return b""


def ucs4_to_utf8(units):
    out, i = bytearray(), 0
    while i < len(units):
        u = units[i]
        i += 1
        if 0xD800 <= u <= 0xDFFF:
            if i >= len(units):
                break
            u = (((u & 0x3FF) << 10) | (units[i] & 0x3FF)) + 0x10000
            i += 1
        if u != 0xFEFF:
            out += utf8_encode_value(u)
    return bytes(out)


def decode_stored_text(encoding, raw):
    """A stored name or text in the archive's encoding, to the internal form."""
    if encoding == 2:
        units = [0x5C if u == 0 else u for u in struct.unpack(">%dI" % (len(raw) // 4), raw)]
        return ucs4_to_utf8(units)
    raw = raw.replace(b"\0", b"\\")
    if encoding == 1:
        return raw
    if encoding == 17:
        return utf16_to_utf8(sjis_to_text(raw))
    if encoding == 18:
        return utf16_to_utf8(eucjp_to_text(raw))
    return b""


def encode_component(encoding, text, pairs=False):
    """One path component of a name, written in the given encoding."""
    if encoding == 1:
        return text.encode("utf-8")
    if encoding == 2:
        units = []
        for ch in text:
            v = ord(ch)
            if pairs and v > 0xFFFF:
                units += [0xD800 | ((v - 0x10000) >> 10), 0xDC00 | (v & 0x3FF)]
            else:
                units.append(v)
        return b"".join(struct.pack(">I", u) for u in units)
    out = bytearray()
    for ch in text:
        sj = ch.encode("cp932")
        if encoding == 17:
            out += sj
            continue
        code = sj[0] if len(sj) == 1 else sj[0] * 256 + sj[1]
        euc = jis_to_euc(sjis_to_jis(code))
        out += bytes([euc >> 8, euc & 0xFF]) if euc >= 0x8080 else bytes([euc & 0xFF])
    return bytes(out)


def encode_path(encoding, components, pairs=False):
    sep = b"\0\0\0\0" if encoding == 2 else b"\0"
    return sep.join(encode_component(encoding, c, pairs) for c in components)


def join_path(a, b):
    if not a:
        return b
    if not b:
        return a
    if a.endswith(b"\\") and b.startswith(b"\\"):
        return a + b[1:]
    if a.endswith(b"\\") or b.startswith(b"\\"):
        return a + b
    return a + b"\\" + b


# --------------------------------------------------------------- reader ---

class Corrupt(Exception):
    def __init__(self, code):
        Exception.__init__(self, "error code %d" % code)
        self.code = code


class Cursor:
    def __init__(self, data, pos=0):
        self.data, self.pos = data, pos

    def take(self, n):
        if n < 0 or self.pos + n > len(self.data):
            raise Corrupt(2)
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def u8(self):
        return self.take(1)[0]

    def be16(self):
        return struct.unpack(">H", self.take(2))[0]

    def be32(self):
        return struct.unpack(">I", self.take(4))[0]


def at(data, pos, n):
    """n bytes at pos, zero-filled where the file ends."""
    chunk = data[pos:pos + n] if pos < len(data) else b""
    return chunk + b"\0" * (n - len(chunk))


def locate_archive(data):
    """(archive_start, format): 0 magic, 1 signature."""
    def magic(p):
        p2 = (p + 2) & 0xFFFFFFFF
        return data[p2:p2 + 4] == b"ZARK"

    def signature(p):
        p5 = (p + 5) & 0xFFFFFFFF
        return data[p5:p5 + 7] == b"TOLVANE"

    if magic(0):
        return 0, 0
    if signature(0):
        return 0, 1
    t = Cursor(data, max(len(data) - 4, 0)).be32()
    if magic(t):
        return t, 0
    if signature(t):
        return t, 1
    l = struct.unpack(">H", at(data, t, 2))[0]
    p = (t + l + 3) & 0xFFFFFFFF
    if signature(p):
        return p, 1
    t2 = struct.unpack("<I", struct.pack(">I", t))[0]
    l2 = struct.unpack("<H", Cursor(data, t2).take(2))[0]
    p = (t2 + l2 + 3) & 0xFFFFFFFF
    if signature(p):
        return p, 1
    raise Corrupt(2)


def executable_intact(data, start):
    a = start & 0xFFFFFFFF
    if a < 4:
        raise Corrupt(2)
    return zlib.crc32(data[:a - 4]) == Cursor(data, a - 4).be32()


def signed32(v):
    return v - (1 << 32) if v & 0x80000000 else v


def read_records(cur, first, handle):
    """Walk a record chain; handle(type, body_length) reads the body.
    Returns the sum of the record lengths (16-bit)."""
    total, length = 0, first
    while length:
        if length < 3:
            raise Corrupt(2)
        rtype = cur.u8()
        total = (total + length) & 0xFFFF
        if not handle(rtype, length - 3):
            cur.pos += length - 3
        length = cur.be16()
    return total


MODE_RECORD = 0x50     # both formats: 2 bytes, the low 9 bits POSIX permissions
LINK_RECORD = 0x55     # both formats: a symbolic link's target, stored as names are
GROUP_RECORD = 0x56    # both formats: 8 bytes, where the entry lies in its solid group's bytes
METHOD_LZMA, METHOD_HEADERS = 0x4C, 0x48


def read_group(cur, blen, e):
    """A group record: the 8-byte offset, or empty for right behind the
    entry before."""
    if blen not in (0, 8):
        raise Corrupt(2)
    e["group_offset"] = struct.unpack(">Q", cur.take(8))[0] if blen else None
    return True


def read_mode(cur, blen, e):
    """A mode record's body of 2 bytes; any other length is skipped."""
    if blen != 2:
        return False
    e["mode"] = cur.be16() & 0o777
    return True


def read_magic_entry(cur, encoding):
    e = dict(header_offset=cur.pos, optional=0, directory=b"", extra=b"")
    e["header_length"] = cur.be16()
    e["method"] = cur.u8()
    e["original_size"], e["compressed_size"], e["crc32"] = cur.be32(), cur.be32(), cur.be32()
    cur.u8()
    e["write_time"] = signed32(cur.be32())
    n = cur.be16()
    e["name"] = read_text(cur, encoding, n)

    def record(rtype, blen):
        if rtype == 0:
            e["directory"] = read_text(cur, encoding, blen)
        elif rtype in (1, 2):
            cur.u8()
            key, bit = ("creation_time", 2) if rtype == 1 else ("access_time", 1)
            e[key] = signed32(cur.be32())
            e["optional"] |= bit
        elif rtype == 14:
            e["extra"] = read_text(cur, encoding, blen)
        elif rtype == 16:
            e["attributes"] = cur.be32()
            e["optional"] |= 4
        elif rtype == MODE_RECORD:
            return read_mode(cur, blen, e)
        elif rtype == GROUP_RECORD:
            return read_group(cur, blen, e)
        else:
            return False
        return True

    total = (24 + n + read_records(cur, cur.be16(), record)) & 0xFFFF
    if total != e["header_length"]:
        raise Corrupt(2)
    e["is_directory"] = not e["name"]
    if not e["name"]:
        d = e["directory"]
        cut = d.rfind(b"\\")
        e["name"] = d if cut < 0 else d[cut + 1:]
        e["directory"] = b"" if cut < 0 else (b"\\" if cut == 0 else d[:cut])
    if not e["name"]:
        raise Corrupt(2)
    return e


def read_text(cur, encoding, length):
    if length == 0:
        return b""
    if encoding == 2 and length % 4:
        raise Corrupt(2)
    return decode_stored_text(encoding, cur.take(length))


def read_signature_text(cur, length, strict):
    if length == 0:
        raise Corrupt(2)
    raw = cur.take(length)
    cut = raw.find(b"\0")
    text = raw if cut < 0 else raw[:cut]
    exact = len(text) == length - 1
    if strict and not exact:
        raise Corrupt(2)
    return utf16_to_utf8(sjis_to_text(text)), not exact


METHOD_LETTERS = {ord("B"): 1, ord("C"): 3, ord("D"): 4, ord("E"): 6, ord("N"): 0}


def read_signature_entry(cur):
    e = dict(header_offset=cur.pos, optional=0, directory=b"", extra=b"", name=b"", is_directory=False)
    letter = cur.u8()
    e["method"] = METHOD_LETTERS.get(letter, letter)
    cur.u8()
    e["header_length"] = cur.be16()
    cur.u8()
    cur.take(7)
    cur.u8()
    e["compressed_size"], e["original_size"] = cur.be32(), cur.be32()
    e["write_time"] = signed32(cur.be32())
    cur.u8()
    e["crc32"] = cur.be32()
    cur.u8()

    def record(rtype, blen):
        if rtype == 1:
            e["name"], e["is_directory"] = read_signature_text(cur, blen, False)
        elif rtype == 2:
            e["directory"] = read_signature_text(cur, blen, True)[0].replace(b"\x01", b"\\")
        elif rtype == 3:
            e["extra"] = read_signature_text(cur, blen, True)[0]
        elif rtype == MODE_RECORD:
            return read_mode(cur, blen, e)
        elif rtype == GROUP_RECORD:
            return read_group(cur, blen, e)
        else:
            return False
        return True

    total = (33 + read_records(cur, cur.be16(), record)) & 0xFFFF
    if total != e["header_length"] or not e["name"]:
        raise Corrupt(2)
    return e


def lzma_stream(stored, size):
    """A solid group's or header block's stream: filter byte, LZMA2
    dictionary byte, then raw LZMA2 up to its end marker."""
    if len(stored) < 2 or stored[0] > 1 or stored[1] > 40:
        raise Corrupt(2)
    dictionary = (2 | (stored[1] & 1)) << (stored[1] // 2 + 11)
    filters = [{"id": lzma.FILTER_X86}] if stored[0] == 1 else []
    filters.append({"id": lzma.FILTER_LZMA2, "dict_size": max(4096, min(dictionary, size, 1 << 30))})
    decoder = lzma.LZMADecompressor(format=lzma.FORMAT_RAW, filters=filters)
    try:
        out = decoder.decompress(stored[2:])
    except lzma.LZMAError:
        raise Corrupt(2)
    if not decoder.eof or decoder.unused_data:
        raise Corrupt(2)
    return out


def add_entry(arc, data, entry, solid):
    """Adds an entry to the catalogue; with `solid`, a header block adds the
    entries it holds, and a solid group's entries learn where their stream is."""
    if solid and entry["method"] == METHOD_HEADERS:
        begin = entry["header_offset"] + entry["header_length"]
        decoded = lzma_stream(data[begin:begin + entry["compressed_size"]], entry["original_size"])
        if len(decoded) != entry["original_size"] or zlib.crc32(decoded) != entry["crc32"]:
            raise Corrupt(2)
        inner = Cursor(decoded)
        while inner.pos < len(decoded):
            e = read_signature_entry(inner) if arc["format"] == 1 else read_magic_entry(inner, arc["encoding"])
            if e["compressed_size"] != 0 or e["method"] == METHOD_HEADERS:
                raise Corrupt(2)
            e["header_offset"], e["header_length"] = begin + entry["compressed_size"], 0
            add_entry(arc, data, e, solid)
        return
    if solid and entry["method"] == METHOD_LZMA:
        if "group_offset" not in entry:
            entry["group"] = (entry["header_offset"] + entry["header_length"], entry["compressed_size"], 0)
            entry["group_offset"] = 0
        else:
            before = arc["entries"][-1] if arc["entries"] else {}
            if entry["group_offset"] is None and before:
                entry["group_offset"] = before["group_offset"] + before["original_size"]
            if before.get("method") != METHOD_LZMA or entry["compressed_size"] != 0 \
                    or entry["group_offset"] != before["group_offset"] + before["original_size"]:
                raise Corrupt(2)
            entry["group"] = before["group"]
    arc["entries"].append(entry)


def load_archive(data, solid=False):
    start, fmt = locate_archive(data)
    intact = executable_intact(data, start) if start else True
    end = len(data) - 4 if start else len(data)
    arc = dict(start=start, format=fmt, intact=intact, entries=[], extra=b"")
    cur = Cursor(data, start)
    if fmt == 1:
        arc["encoding"] = 17
        entry = read_signature_entry(cur)
        while True:
            add_entry(arc, data, entry, solid)
            cur.pos += entry["compressed_size"]
            if cur.pos >= end:
                break
            entry = read_signature_entry(cur)
        return arc
    length = cur.be16()
    cur.take(4)
    cur.u8()
    encoding = arc["encoding"] = cur.u8()
    cur.be16()
    cur.be16()
    if encoding not in (1, 2, 17, 18):
        raise Corrupt(13)

    def record(rtype, blen):
        if rtype == 14:
            arc["extra"] = read_text(cur, encoding, blen)
            return True
        return False

    read_records(cur, cur.be16(), record)
    if cur.pos != start + length:
        raise Corrupt(2)
    while cur.pos < end:
        entry = read_magic_entry(cur, encoding)
        add_entry(arc, data, entry, solid)
        cur.pos += entry["compressed_size"]
    return arc


GROUP_BYTES = {}


def entry_data(data, entry):
    """The entry's decoded bytes (code 2 or 14 raised on a bad stream)."""
    if "group" in entry:
        begin, stored, _ = entry["group"]
        whole = GROUP_BYTES.get((id(data), begin))
        if whole is None:
            whole = GROUP_BYTES[(id(data), begin)] = lzma_stream(data[begin:begin + stored], 1 << 30)
        return whole[entry["group_offset"]:entry["group_offset"] + entry["original_size"]]
    begin = entry["header_offset"] + entry["header_length"]
    stored = data[begin:begin + entry["compressed_size"]]
    if entry["method"] == 0:
        return stored
    if entry["method"] != 6:
        raise Corrupt(13)
    return zar_decode(stored)


# ------------------------------------------------------------------ ZAR ---

LITERAL_INIT = [v for i in range(256) for v in (2 * i + 1, 2 * i + 2)]
LENGTH_INIT = [v for i in range(31) for v in (2 * i + 1, 2 * i + 2)]
BLOCK = 32768
BITS = [bytes((b >> (7 - k)) & 1 for k in range(8)) for b in range(256)]


def splay(tree, path, parent=None):
    """The semi-splaying update after decoding the symbol at the end of path."""
    n = len(path)
    if n & 1:
        q, k = tree[path[0]], 1
    else:
        q, k = 0, 0
    while k < n:
        a, b = path[k], path[k + 1]
        k += 2
        r = tree[2 * q + a]
        g = tree[2 * r + b]
        s = tree[2 * q + 1 - a]
        tree[2 * r + b] = s
        tree[2 * q + 1 - a] = g
        if parent is not None:
            parent[s] = (r, b)
            parent[g] = (q, 1 - a)
        q = g


class BlockFailed(Exception):
    pass


def slot_index(b1, b2, b3):
    return (((b2 & 0xF8) ^ b3) << 5) ^ ((b2 & 0x07) << 3) ^ b1


def decode_compressed(block):
    bits = b"".join(BITS[b] for b in block)
    nbits = len(bits)
    state = [0]                      # bits taken
    literal = [None] * 128
    lengths = LENGTH_INIT[:]
    table = [0] * 8192
    out = bytearray()

    def symbol(tree, threshold):
        bi = state[0]
        node, path = 0, []
        while True:
            if bi >= nbits:
                raise BlockFailed("code runs past the block")
            bit = bits[bi]
            bi += 1
            path.append(bit)
            node = tree[2 * node + bit]
            if node >= threshold:
                break
        state[0] = bi
        splay(tree, path)
        return node - threshold

    def lit(context):
        tree = literal[context]
        if tree is None:
            tree = literal[context] = LITERAL_INIT[:]
        return symbol(tree, 256)

    out.append(lit(0) & 0xFF)
    out.append(lit(out[0] & 0x7F) & 0xFF)
    while True:
        s = lit(out[-1] & 0x7F)
        if s == 256:
            if (state[0] + 7) // 8 != len(block):
                raise BlockFailed("end symbol with whole bytes left")
            return bytes(out)
        if len(out) >= BLOCK:
            raise BlockFailed("literal past 32768 bytes")
        out.append(s)
        p = len(out)
        b1, b2, b3 = out[p - 1], out[p - 2], out[p - 3]
        slot = slot_index(b1, b2, b3)
        v = table[slot]
        if v == 1:
            continue
        if v == 0 or out[v - 1] != b1 or out[v - 2] != b2:
            table[slot] = p
            continue
        n = symbol(lengths, 31)
        table[slot] = 1 if n == 0 and b2 != b1 else p
        src = v
        while True:
            if len(out) + n > BLOCK:
                raise BlockFailed("copy past 32768 bytes")
            for _ in range(n):
                out.append(out[src])
                src += 1
            if n != 31:
                break
            n = symbol(lengths, 31)


def zar_decode(stream):
    pos, out = 0, bytearray()
    while True:
        header = stream[pos:pos + 2]
        if not header:
            return bytes(out)
        if len(header) != 2:
            raise Corrupt(2)
        h = struct.unpack(">H", header)[0]
        n = (h & 0x7FFF) or BLOCK
        block = stream[pos + 2:pos + 2 + n]
        if len(block) != n:
            raise Corrupt(2)
        pos += 2 + n
        if h & 0x8000:
            out += block          # the substitution table is the identity
        else:
            try:
                out += decode_compressed(block)
            except BlockFailed:
                raise Corrupt(14)


class EncodingTree:
    def __init__(self, threshold):
        self.threshold = threshold
        self.child = (LITERAL_INIT if threshold == 256 else LENGTH_INIT)[:]
        self.parent = [None] * (2 * threshold + 1)
        for i in range(threshold):
            self.parent[2 * i + 1] = (i, 0)
            self.parent[2 * i + 2] = (i, 1)

    def put(self, sym, bits):
        node, path = sym + self.threshold, []
        while node:
            node, bit = self.parent[node]
            path.append(bit)
        path.reverse()
        bits += path
        splay(self.child, path, self.parent)


def encode_compressed(data, rng=None):
    """A compressed block of 2 to 32768 bytes. With rng, copy lengths are
    chosen at random up to the longest match instead of the longest."""
    assert 2 <= len(data) <= BLOCK
    literal = [None] * 128
    lengths = EncodingTree(31)
    table = [0] * 8192
    bits = []

    def lit(context, sym):
        if literal[context] is None:
            literal[context] = EncodingTree(256)
        literal[context].put(sym, bits)

    lit(0, data[0])
    lit(data[0] & 0x7F, data[1])
    p = 2
    while p < len(data):
        lit(data[p - 1] & 0x7F, data[p])
        p += 1
        b1, b2, b3 = data[p - 1], data[p - 2], data[p - 3]
        slot = slot_index(b1, b2, b3)
        v = table[slot]
        if v == 1:
            continue
        if v == 0 or data[v - 1] != b1 or data[v - 2] != b2:
            table[slot] = p
            continue
        match = 0
        while p + match < len(data) and data[v + match] == data[p + match]:
            match += 1
        if rng is not None:
            match = rng.choice((match, 0, rng.randint(0, match), match - match % 31))
        first = 31 if match >= 31 else match
        table[slot] = 1 if first == 0 and b2 != b1 else p
        left = match
        while left >= 31:
            lengths.put(31, bits)
            left -= 31
        lengths.put(left, bits)
        p += match
    lit(data[-1] & 0x7F, 256)
    bits += [0] * (-len(bits) % 8)
    return bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))


def zar_stream(parts):
    """parts: ("s", data) stored block, ("c", data[, rng]) compressed block,
    ("h", block_bytes, decoded) a hand-made compressed block."""
    stream, decoded = bytearray(), bytearray()
    for part in parts:
        kind, payload = part[0], part[1]
        if kind == "s":
            stream += struct.pack(">H", 0x8000 | (len(payload) & 0x7FFF)) + payload
            decoded += payload
            continue
        block = payload if kind == "h" else encode_compressed(payload, *part[2:])
        stream += struct.pack(">H", len(block) & 0x7FFF) + block
        decoded += part[2] if kind == "h" else payload
    if zar_decode(bytes(stream)) != bytes(decoded):
        raise AssertionError("own encoder and decoder disagree")
    return bytes(stream), bytes(decoded)


# --------------------------------------------------------------- writer ---

class Item:
    """One entry to write: path components, data, stream and header extras."""
    def __init__(self, path, data=b"", stream=None, method=6, wtime=0, is_dir=False, **extras):
        self.path, self.data, self.is_dir, self.wtime = path, data, is_dir, wtime
        self.method = 0 if is_dir else method
        if stream is None:
            stream = data if self.method == 0 or not data else zar_stream([("s", data)])[0]
        self.stream = b"" if is_dir else stream
        self.extras = extras
        self.crc = zlib.crc32(self.data)


def chain(records):
    out = bytearray()
    for rtype, body in records:
        out += struct.pack(">HB", len(body) + 3, rtype) + body
    return bytes(out + b"\0\0")


def magic_archive(items, encoding, extra_text="archive note"):
    head = chain([(14, encode_path(encoding, [extra_text])), (77, b"skipped")])
    out = bytearray(struct.pack(">H", 12 + len(head)) + b"ZARK" + bytes([0, encoding]) + b"\0\0\0\0" + head)
    for it in items:
        x = it.extras
        pairs = x.get("pairs", False)
        records = []
        if x.get("decoy_directory"):
            records.append((0, encode_path(encoding, ["decoy"])))
        if it.is_dir:
            name = b""
            records.append((0, encode_path(encoding, it.path, pairs)))
        else:
            name = x.get("raw_name") or encode_path(encoding, it.path[-1:], pairs)
            if len(it.path) > 1:
                records.append((0, encode_path(encoding, it.path[:-1], pairs)))
        if "ctime" in x:
            records.append((1, b"\0" + struct.pack(">I", x["ctime"] & 0xFFFFFFFF)))
        if "atime" in x:
            records.append((2, b"\0" + struct.pack(">I", x["atime"] & 0xFFFFFFFF)))
        if "note" in x:
            records.append((14, encode_path(encoding, [x["note"]])))
        if "attributes" in x:
            records.append((16, struct.pack(">I", x["attributes"])))
        if x.get("unknown"):
            records.append((99, bytes(range(10))))
        if "mode" in x:
            records.append((MODE_RECORD, struct.pack(">H", x["mode"])))
        if "link" in x:
            records.append((LINK_RECORD, encode_path(encoding, x["link"])))
        tail = chain(records)
        crc = x.get("crc", it.crc)
        out += struct.pack(">HBIIIBIH", 22 + len(name) + len(tail), it.method, len(it.data),
                           len(it.stream), crc, 0, it.wtime & 0xFFFFFFFF, len(name))
        out += name + tail + it.stream
    return bytes(out)


def signature_archive(items):
    out = bytearray()
    for it in items:
        x = it.extras
        if it.is_dir:
            records = [(1, encode_path(17, it.path[-1:]))]
        else:
            records = [(1, encode_path(17, it.path[-1:]) + b"\0")]
        if len(it.path) > 1:
            records.append((2, encode_path(17, it.path[:-1]).replace(b"\0", b"\x01") + b"\0"))
        if "note" in x:
            records.append((3, encode_path(17, [x["note"]]) + b"\0"))
        if x.get("unknown"):
            records.append((42, b"\x05\x06\x07"))
        if "mode" in x:
            records.append((MODE_RECORD, struct.pack(">H", x["mode"])))
        tail = chain(records)
        letter = b"N" if it.method == 0 else b"E"
        crc = x.get("crc", it.crc)
        out += letter + b"\x20" + struct.pack(">H", 31 + len(tail)) + b"\x00TOLVANE\x00"
        out += struct.pack(">IIIBIB", len(it.stream), len(it.data), it.wtime & 0xFFFFFFFF, 0, crc, 0)
        out += tail + it.stream
    return bytes(out)


PAD = b"\0" * 16      # after the stub, inside the checked executable part


def self_extracting(stub, archive, trailer="plain"):
    exe = stub + PAD
    if trailer == "plain":
        return exe + struct.pack(">I", zlib.crc32(exe)) + archive + struct.pack(">I", len(exe) + 4)
    # Prefix block at T: a 2-byte length L, and the archive L+3 bytes after T;
    # its last 4 bytes are the stored CRC of everything in front of them.
    little = trailer == "prefix-le"
    t, l = len(exe), 21
    head = exe + struct.pack("<H" if little else ">H", l) + (b"prefix block " * 3)[:l - 3]
    assert len(head) + 4 == t + l + 3
    return (head + struct.pack(">I", zlib.crc32(head)) + archive
            + struct.pack("<I" if little else ">I", t))


# --------------------------------------------------------------- checks ---

class Checks:
    def __init__(self):
        self.passed = self.failed = 0

    def check(self, label, ok, detail=""):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
            print("FAIL %s%s" % (label, (": " + detail) if detail else ""))
            sys.stdout.flush()
        return ok


def run(program, args, cwd):
    env = dict(os.environ, TZ="UTC")
    r = subprocess.run([program] + args, cwd=cwd, stdin=subprocess.DEVNULL,
                       capture_output=True, env=env, timeout=120)
    return r.returncode, r.stdout, r.stderr


def tree_listing(root):
    """{relative path with '/': None for a directory, else the file's path}"""
    found = {}
    for base, dirs, files in os.walk(root):
        for d in dirs:
            found[os.path.relpath(os.path.join(base, d), root)] = None
        for f in files:
            found[os.path.relpath(os.path.join(base, f), root)] = os.path.join(base, f)
    return found


def stored_path(entry):
    return join_path(entry["directory"], entry["name"])


def as_fs_path(internal):
    return internal.decode("utf-8", errors="surrogateescape").replace("\\", "/")


def varied_text(rng, size):
    syllables = ["ka", "ri", "to", "ne", "sa", "mu", "lo", "pe", "ta", "zu", "qua", "ish", "or", "en"]
    words = ["".join(rng.choice(syllables) for _ in range(rng.randint(1, 4))) for _ in range(600)]
    lines, total = [], 0
    while total < size:
        line = " ".join(rng.choice(words) for _ in range(rng.randint(2, 15)))
        if rng.random() < 0.3:
            line = "%d. %s: %d, %x" % (rng.randint(0, 9999), line.capitalize(), rng.randint(0, 1 << 20), total)
        lines.append(line)
        total += len(line) + 1
    return ("\n".join(lines) + "\n").encode()


def header_text(limit):
    """Real C text for variety, when the system has it (read, never committed)."""
    out = bytearray()
    folder = "/usr/include"
    if os.path.isdir(folder):
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            if name.endswith(".h") and os.path.isfile(path) and len(out) < limit:
                with open(path, "rb") as f:
                    out += f.read(limit - len(out))
    return bytes(out)


def make_source_tree(root, rng):
    files = {
        "text.txt": varied_text(rng, 200000) + header_text(100000),
        "binary.dat": b"".join(struct.pack("<IhHd", i, -i, (i * 7919) & 0xFFFF, i / 7.0) for i in range(4000)),
        "random.bin": rng.randbytes(40000),
        "runs.txt": b"a" * 3000 + b"ab" * 1500 + b"\0" * 40000 + b"xyz" * 500,
        "empty": b"",
        "one": b"Z",
        "two": b"\xff\x00",
        "sub/日本語/ファイル.txt": "日本語のテキスト\n".encode() * 200,
        "sub/日本語/表ソ.dat": bytes(range(256)) * 4,
        "sub/ｶﾀｶﾅ.txt": b"half-width katakana name\n",
    }
    for rel, data in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    os.makedirs(os.path.join(root, "sub", "empty dir"))
    for i, rel in enumerate(sorted(files)):
        stamp = 1000000000 + i * 86400 * 97 + i * 3671
        os.utime(os.path.join(root, rel), (stamp, stamp))
    # Permission bits the mode records carry.
    for rel, mode in (("one", 0o700), ("two", 0o444), ("runs.txt", 0o751), ("sub/empty dir", 0o750)):
        os.chmod(os.path.join(root, rel), mode)


def check_unknown_methods_refused(c, label, data, source):
    """A reader that knows neither solid groups nor header blocks walks the
    catalogue and refuses what it sees of them as unknown methods (13)."""
    try:
        arc = load_archive(data)
    except Corrupt as e:
        c.check(label + " walks without the solid method", False, str(e))
        return
    for e in arc["entries"]:
        name = as_fs_path(stored_path(e))
        c.check("%s %s known to a plain reader" % (label, name), name in source or name == "headers")
        if e["method"] in (METHOD_LZMA, METHOD_HEADERS):
            try:
                entry_data(data, e)
                refused = None
            except Corrupt as err:
                refused = err.code
            c.check("%s %s refused as an unknown method" % (label, name), refused == 13, repr(refused))


def check_packer_files(c, packer, stub, work):
    src = os.path.join(work, "src")
    make_source_tree(os.path.join(src, "tree"), random.Random(1234))
    source = tree_listing(src)
    decoded_streams = {}
    # The format's own methods, which this reader decodes; and the solid
    # method of self-extracting files, whose entries a reader that does not
    # know it refuses as an unknown method (13) while it still walks the
    # catalogue.
    zar = ["-m", "zar"]
    variants = [("utf8", "magic", zar), ("ucs4", "magic", zar), ("sjis", "magic", zar),
                ("eucjp", "magic", zar), ("sjis", "signature", zar),
                ("utf8", "magic", ["--store"]), ("sjis", "signature", ["--store"]),
                ("utf8", "magic", ["-m", "lzma"]), ("sjis", "signature", ["-m", "lzma"])]
    for encoding, layout, more in variants:
        label = "packer %s %s%s" % (encoding, layout, "".join(" " + m for m in more))
        out = os.path.join(work, "packed.run")
        cmd = [packer, "create", "--target", "linux", "--stub", stub, "--encoding", encoding,
               "--format", layout] + more + [out, "tree"]
        r = subprocess.run(cmd, cwd=src, capture_output=True)
        if not c.check(label + " packs", r.returncode == 0, r.stderr.decode(errors="replace")):
            continue
        with open(out, "rb") as f:
            data = f.read()
        solid = "lzma" in more
        if solid:
            check_unknown_methods_refused(c, label, data, source)
            GROUP_BYTES.clear()
        try:
            arc = load_archive(data, solid)
        except Corrupt as e:
            c.check(label + " reads", False, str(e))
            continue
        c.check(label + " layout", arc["start"] > 0 and arc["intact"]
                and arc["format"] == (1 if layout == "signature" else 0), repr((arc["start"], arc["format"])))
        names = {as_fs_path(stored_path(e)): e for e in arc["entries"]}
        c.check(label + " names", sorted(names) == sorted(source) and len(names) == len(arc["entries"]),
                "got %r\nwant %r" % (sorted(names), sorted(source)))
        for rel, path in sorted(source.items()):
            e = names.get(rel)
            if e is None:
                continue
            mode = os.stat(os.path.join(src, rel)).st_mode & 0o777
            c.check("%s %s mode" % (label, rel), e.get("mode") == mode, "%r != %o" % (e.get("mode"), mode))
            if path is None:
                c.check("%s %s is a directory" % (label, rel), e["is_directory"])
                continue
            with open(path, "rb") as f:
                want = f.read()
            try:
                begin = e["header_offset"] + e["header_length"]
                key = (e["method"], e.get("group") or data[begin:begin + e["compressed_size"]], e.get("group_offset"))
                got = decoded_streams.get(key)
                if got is None:
                    got = decoded_streams[key] = entry_data(data, e)
            except Corrupt as err:
                c.check("%s %s decodes" % (label, rel), False, str(err))
                continue
            methods = (0,) if "--store" in more else (0, METHOD_LZMA) if solid else (0, 6)
            c.check("%s %s" % (label, rel),
                    not e["is_directory"] and got == want and e["original_size"] == len(want)
                    and e["crc32"] == zlib.crc32(got) and e["method"] in methods,
                    "dir %s method %d sizes %d/%d, crc %08X, %d bytes decoded, equal %s"
                    % (e["is_directory"], e["method"], e["original_size"], len(want), e["crc32"],
                       len(got), got == want))
            c.check("%s %s write time" % (label, rel), e["write_time"] == int(os.stat(path).st_mtime),
                    "%d != %d" % (e["write_time"], int(os.stat(path).st_mtime)))


def own_decoder_examples(c):
    for block, want in ((b"\x62\x63\x00\x80", b"ab"), (b"\x62\x62\xA0\xC0\x04", b"a" * 10),
                        (b"\x62\x63\x64\x62\xAB\x30\x04", b"abc" * 4)):
        try:
            got = decode_compressed(block)
        except BlockFailed as e:
            got = str(e)
        c.check("own decoder on %s" % block.hex(" "), got == want, repr(got))
        c.check("own encoder gives %s" % block.hex(" "), encode_compressed(want) == block,
                encode_compressed(want).hex(" "))


def writer_items(rng):
    """The entries of a written archive."""
    text = varied_text(rng, 60000)
    worked = zar_stream([("h", b"\x62\x63\x64\x62\xAB\x30\x04", b"abc" * 4), ("s", b"xyz"),
                         ("h", b"\x62\x62\xA0\xC0\x04", b"a" * 10), ("h", b"\x62\x63\x00\x80", b"ab")])
    full = text[:BLOCK]
    mixed = zar_stream([("c", full), ("s", rng.randbytes(BLOCK)), ("c", b"q" * 5000 + b"qr" * 3000),
                        ("s", b"!"), ("c", text[BLOCK:BLOCK + 20000], random.Random(7)), ("c", b"\x00\x01"),
                        ("c", bytes(range(256)) * 40 + b"\x00" * 22528)])
    t0 = 1200000000
    items = [
        Item(["docs"], is_dir=True, wtime=t0, attributes=0x10, mode=0o550),
        Item(["docs", "readme.txt"], text[:5000], method=0, wtime=t0 + 61, ctime=t0 - 5, atime=t0 + 3600,
             note="a note", attributes=0x20, unknown=True, mode=0o640),
        Item(["docs", "worked.bin"], worked[1], worked[0], wtime=t0 + 86399, decoy_directory=True, mode=0o4755),
        Item(["data"], is_dir=True, wtime=t0, mode=0o777),
        Item(["data", "mixed.bin"], mixed[1], mixed[0], wtime=t0 + 7 * 86400 + 1),
        Item(["data", "empty-zar"], b"", wtime=t0 + 2),
        Item(["data", "empty-stored"], b"", method=0, wtime=t0 + 3),
        Item(["日本語"], is_dir=True, wtime=t0),
        Item(["日本語", "深い"], is_dir=True, wtime=t0),
        Item(["日本語", "深い", "ファイル～表ソ.txt"], "中身\n".encode() * 50, wtime=946684799),
        Item(["日本語", "ｶﾅ.dat"], b"\x01\x02", wtime=t0 + 5),
    ]
    return items


# Names that only some encodings hold: one outside Shift-JIS (in ucs4 written
# as a surrogate pair of 32-bit units), and an EUC-JP three-byte JIS X 0212
# code, which reads as the JIS X 0208 character of the same row and cell.
WIDE_NAME = Item(["data", "smile😀é.txt"], b"surrogates", wtime=1200000009, pairs=True)
ONLY_IN = {1: [WIDE_NAME], 2: [WIDE_NAME],
           18: [Item(["data", "亜.txt"], b"x0212", wtime=1200000011, raw_name=b"\x8f\xb0\xa1.txt")]}


def expected_listing(items, archive_mtime):
    def day(t):
        return time.strftime("%Y/%m/%d", time.gmtime(t)).encode()
    lines = [b"       compressed    original       date  filename\n", b"=" * 76 + b"\n"]
    for it in items:
        shown = b"\\".join(p.encode() for p in it.path)
        if it.is_dir:
            lines.append(b"             ---         ---  %s  %s\\\n" % (day(it.wtime), shown))
        else:
            lines.append(b"%17d%12d %s  %s\n" % (len(it.stream), len(it.data), day(it.wtime), shown))
    lines.append(b"=" * 76 + b"\n")
    lines.append(b"Total: %10d%12d %s%7d files\n" % (sum(len(i.stream) for i in items),
                                                    sum(len(i.data) for i in items), day(archive_mtime),
                                                    len(items)))
    return b"".join(lines)


def expected_verbose(items, program, archive_mtime):
    def stamp(t):
        return time.strftime("%Y/%m/%d %H:%M:%S", time.gmtime(t)).encode()
    lines = [b"\nArchive name : %s (%d files archived)\n" % (program, len(items)),
             b"  filename\n      compressed    original    rate   crc-32  method       date     time\n",
             b"=" * 76 + b"\n"]
    for n, it in enumerate(items):
        if n:
            lines.append(b"-" * 75 + b"\n")
        shown = b"\\".join(p.encode() for p in it.path)
        if it.is_dir:
            lines.append(b"  %s\\\n            ---         ---    --- %%   ---       ---  %s\n"
                         % (shown, stamp(it.wtime)))
        else:
            ratio = len(it.stream) * 100.0 / len(it.data) if it.data else 100.0
            lines.append(b"  %s\n%16d%12d%6.1f %% %08X   ZAR %s\n"
                         % (shown, len(it.stream), len(it.data), ratio, it.extras.get("crc", it.crc), stamp(it.wtime)))
    packed, original = sum(len(i.stream) for i in items), sum(len(i.data) for i in items)
    tenths = packed * 1000 // original if original else 1000
    lines.append(b"=" * 76 + b"\n")
    lines.append(b"Total%5d files\n%16d%12d%6.1f %%                  %s\n"
                 % (len(items), packed, original, tenths * 0.1, stamp(archive_mtime)))
    return b"".join(lines)


def restored_mode(it, umask):
    """The permission bits the extractor gives an entry with a mode record:
    no setuid, setgid or sticky bit, less the umask; a folder gets its own
    once it is filled."""
    return it.extras["mode"] & 0o777 & ~umask


def check_extracted(c, label, root, items, has_times):
    umask = os.umask(0)
    os.umask(umask)
    for it in items:
        path = os.path.join(root, *it.path)
        if "mode" in it.extras and os.path.exists(path):
            got = os.stat(path).st_mode & 0o7777
            c.check("%s %s mode" % (label, "/".join(it.path)), got == restored_mode(it, umask),
                    "%o != %o" % (got, restored_mode(it, umask)))
    found = tree_listing(root)
    want = {"/".join(it.path): it for it in items}
    c.check(label + " extracted names", sorted(found) == sorted(want),
            "got %r\nwant %r" % (sorted(found), sorted(want)))
    for rel, it in want.items():
        path = found.get(rel, "missing")
        if it.is_dir:
            c.check("%s %s is a directory" % (label, rel), rel in found and path is None)
            continue
        if path in ("missing", None):
            continue
        st = os.stat(path)          # before the read changes the access time
        with open(path, "rb") as f:
            got = f.read()
        times_ok = int(st.st_mtime) == it.wtime and (not has_times or "atime" not in it.extras or int(st.st_atime) == it.extras["atime"])
        c.check("%s %s" % (label, rel), got == it.data and times_ok,
                "equal %s, mtime %d want %d, atime %d" % (got == it.data, st.st_mtime, it.wtime, st.st_atime))


def check_own_files(c, stub_path, work):
    with open(stub_path, "rb") as f:
        stub = f.read()
    base = writer_items(random.Random(99))
    cases = [("magic utf8", 1, "plain"), ("magic ucs4", 2, "plain"), ("magic sjis", 17, "plain"),
             ("magic eucjp", 18, "plain"), ("signature", None, "plain"),
             ("signature prefix-be", None, "prefix-be"), ("signature prefix-le", None, "prefix-le")]
    for label, encoding, trailer in cases:
        items = base + ONLY_IN.get(encoding, [])
        archive = magic_archive(items, encoding) if encoding else signature_archive(items)
        program = os.path.join(work, label.replace(" ", "_") + ".run")
        with open(program, "wb") as f:
            f.write(self_extracting(stub, archive, trailer))
        os.chmod(program, 0o755)
        arc = load_archive(open(program, "rb").read())
        c.check(label + " own reader", [as_fs_path(stored_path(e)).split("/") for e in arc["entries"]]
                == [it.path for it in items] and arc["intact"])
        code, out, err = run(program, ["l"], work)
        want = expected_listing(items, int(os.stat(program).st_mtime))
        c.check(label + " list", code == 0 and out == want and err == b"",
                "exit %d\n%s\nwant\n%s\n%s" % (code, out.decode(errors="replace"),
                                               want.decode(errors="replace"), err.decode(errors="replace")))
        if encoding == 1:
            code, out, err = run(program, ["lv"], work)
            want = expected_verbose(items, os.path.realpath(program).encode(), int(os.stat(program).st_mtime))
            c.check(label + " verbose list", code == 0 and out == want,
                    "exit %d\n%s\nwant\n%s" % (code, out.decode(errors="replace"), want.decode(errors="replace")))
        code, out, err = run(program, ["tq"], work)
        c.check(label + " test", code == 0 and out == err == b"", "exit %d %r %r" % (code, out[-300:], err[-300:]))
        target = os.path.join(work, "out_" + label.replace(" ", "_"))
        os.mkdir(target)
        code, out, err = run(program, [], target)
        if c.check(label + " extract", code == 0, "exit %d %r" % (code, err[-300:])):
            check_extracted(c, label, target, items, encoding is not None)

    # Damaged files, all from the first layout.
    items = base
    good = self_extracting(stub, magic_archive(items, 1))

    def program_of(name, content):
        path = os.path.join(work, name)
        with open(path, "wb") as f:
            f.write(content)
        os.chmod(path, 0o755)
        return path, os.path.realpath(path).encode()

    def report(name, content, args, line, exact=True):
        path, shown = program_of(name, content)
        target = os.path.join(work, "out_" + name)
        os.mkdir(target)
        code, out, err = run(path, args, target)
        want = line.replace(b"<self>", shown) + b"\n"
        ok = code == 1 and (err == want if exact else err.endswith(want))
        c.check("damaged %s %s" % (name, " ".join(args)), ok, "exit %d, stderr %r" % (code, err[-300:]))
        return target

    exe = len(stub) + 3
    report("exe-byte", good[:exe] + bytes([good[exe] ^ 0x40]) + good[exe + 1:], ["l"],
           b"<self>: Something wrong with executable parts.")
    start = len(stub) + len(PAD) + 4
    report("encoding5", good[:start + 7] + b"\x05" + good[start + 8:], ["l"], b"<self>: Not Supported.")

    def with_trailer(body):
        return body + struct.pack(">I", start)
    # Cut in the first entry header, trailer written again; and cut with no trailer.
    report("cut-header", with_trailer(good[:start + 60]), ["l"], b"<self>: Archive corrupted !")
    report("cut-trailer", good[:(start + len(good)) // 2], ["l"], b"<self>: Archive corrupted !")

    # Bad CRC in one entry: test names the stored path, extraction the output
    # path and leaves no file behind.
    bad = list(items)
    at_worked = [it.path for it in bad].index(["docs", "worked.bin"])
    worked = bad[at_worked]
    bad[at_worked] = Item(worked.path, worked.data, worked.stream, wtime=worked.wtime, crc=worked.crc ^ 1)
    bad_crc = self_extracting(stub, magic_archive(bad, 1))
    report("crc", bad_crc, ["t"], b"docs\\worked.bin: CRC error detected.", exact=False)
    target = report("crc-extract", bad_crc, ["e"], b"docs\\worked.bin: CRC error detected.", exact=False)
    c.check("damaged crc-extract leaves no file", not os.path.exists(os.path.join(target, "docs", "worked.bin"))
            and os.path.exists(os.path.join(target, "docs", "readme.txt")))

    # A block that decodes but has a whole byte left, and a stream cut in a
    # block. Damaged data gives one message, extracted or tested.
    left = Item(["left"], b"ab", b"\x00\x05\x62\x63\x00\x80\x00")
    report("byte-left", self_extracting(stub, magic_archive([left], 1)), ["e"], b"left: CRC error detected.",
           exact=False)
    report("byte-left-test", self_extracting(stub, magic_archive([left], 1)), ["t"],
           b"left: CRC error detected.", exact=False)
    last = items[4]
    assert last.path == ["data", "mixed.bin"]
    cut = magic_archive(items[:5], 1)
    cut = cut[:len(cut) - len(last.stream) + 40000]
    cut_file = with_trailer(stub + PAD + struct.pack(">I", zlib.crc32(stub + PAD)) + cut)
    report("cut-data-test", cut_file, ["t"], b"data\\mixed.bin: CRC error detected.", exact=False)
    target = report("cut-data", cut_file, ["e"], b"data\\mixed.bin: Archive corrupted !", exact=False)
    c.check("damaged cut-data leaves no file", not os.path.exists(os.path.join(target, "data", "mixed.bin")))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--packer", required=True)
    ap.add_argument("--stub", required=True)
    args = ap.parse_args()
    c = Checks()
    work = tempfile.mkdtemp(prefix="zark-indep-")
    try:
        own_decoder_examples(c)
        check_own_files(c, os.path.abspath(args.stub), work)
        check_packer_files(c, os.path.abspath(args.packer), os.path.abspath(args.stub), work)
    finally:
        # Extracted folders may be closed to their owner's writes.
        for root, dirs, _ in os.walk(work):
            for d in dirs:
                os.chmod(os.path.join(root, d), 0o700)
        shutil.rmtree(work, ignore_errors=True)
    print("%d passed, %d failed" % (c.passed, c.failed))
    return 1 if c.failed else 0


if __name__ == "__main__":
    sys.exit(main())
