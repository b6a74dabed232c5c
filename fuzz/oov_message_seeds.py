#!/usr/bin/env python3
"""Writes the kept seeds of oov_message_fuzz into fuzz/corpus/oov_message/:
streams of OOV control messages (every type, both lengths, bad magic,
lengths out of range, ProcId 64, a cut-off tail) with a few cut patterns.

usage: fuzz/oov_message_seeds.py
"""

import os
import struct

MAGIC = 0xCCCCCCCC
HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "oov_message")


def message(kind, proc_id, length=28, magic=MAGIC, length_field=None):
    head = struct.pack("<IIII", magic, length if length_field is None else length_field, kind, proc_id)
    body = bytes((i * 7 + proc_id + 1) & 0xFF for i in range(16, length))
    return head + body


def seed(cuts, stream):
    return bytes([len(cuts)]) + bytes(c - 1 for c in cuts) + stream


SEEDS = {
    "every_type": seed([], b"".join(message(t, 2 + t % 4) for t in (2, 6, 7, 9, 10))),
    "two_in_one": seed([56], message(9, 2) + message(10, 3)),
    "long_and_short": seed([100, 50], message(9, 3, 140) + message(9, 2)),
    "split_header": seed([3, 5, 7], message(7, 4, 60) + message(2, 5)),
    "bad_magic": seed([1, 9], message(9, 2, magic=0xCCCCCCCD) + message(9, 3)),
    "length_27": seed([], message(9, 2, length_field=27) + message(9, 3)),
    "length_141": seed([30], message(9, 2, 140, length_field=141) + message(9, 3)),
    "length_all_ones": seed([], message(9, 2, length_field=0xFFFFFFFF) + message(9, 3)),
    "proc_id_64": seed([28], message(9, 64) + message(9, 63)),
    "stray_bytes": seed([2], b"\x01\xcc\xcc" + message(9, 3) + b"\xcc" * 7),
    "cut_off_tail": seed([], message(9, 2) + message(9, 3, 40)[:10]),
}

if __name__ == "__main__":
    os.makedirs(HERE, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)
