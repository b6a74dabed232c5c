#!/usr/bin/env python3
"""Writes the kept seeds of the OOV stream fuzz target into
fuzz/corpus/oov_stream/: small streams that reach each verdict of the
readers (a good stream, the header size limits, a wrong magic, the block
size limits, a stream cut inside a block, a size-4 block).

usage: fuzz/oov_stream_seeds.py
"""

import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "oov_stream")


def header(size=64, magic=b"Qelvorin"):
    h = struct.pack("<I", size) + magic + struct.pack("<5I", 100, 7, 10, 13, 16)
    return (h + bytes(range(256)) * 4)[:max(size, 32)].ljust(size, b"\0")


def block(payload):
    return struct.pack("<I", len(payload) + 4) + payload


def word(value, tail=b""):
    return struct.pack("<I", value) + tail


SEEDS = {
    "seed-blocks": header() + block(b"abc") + block(bytes(range(50))) + block(b"z" * 7),
    "seed-header-only": header(),
    "seed-header-200": header(200) + block(b"xy") + block(b"1234"),
    "seed-header-1024": header(1024) + block(b"q"),
    "seed-header-63": header(63) + block(b"q"),
    "seed-header-1025": header(1025),
    "seed-bad-magic": header(magic=b"Qelvorim") + block(b"q"),
    "seed-short": header()[:40],
    "seed-size-3": header() + block(b"ok") + word(3, b"rest"),
    "seed-size-4-last": header() + block(b"ok") + word(4) + block(b"after"),
    "seed-size-ffffffff": header() + word(0xFFFFFFFF, b"tail"),
    "seed-size-80000000": header() + word(0x80000000, b"tail"),
    "seed-size-too-big": header() + block(b"ok") + word(30000005, b"tail"),
    "seed-cut-block": header() + block(b"ok") + word(40, b"only part"),
    "seed-cut-word": header() + block(b"ok") + b"\x10\x00",
}

os.makedirs(HERE, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)
