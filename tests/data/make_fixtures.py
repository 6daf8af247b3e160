#!/usr/bin/env python3
"""Writes the hand-made logger files used by the log decoder and import tests (and as fuzz corpus).

Run from anywhere: python3 tests/data/make_fixtures.py. The output is deterministic.
Record layout, little-endian:
  long  (12 bytes): code, time(4: s m h 0), date(2), limit(2), engset(1), terminator(2)
  short  (9 bytes): code, time(4), date(2), terminator(2)     codes 4, 5, 6, 7, 8, 10, 11
"""
import pathlib
import struct

TERM = b"\xaa\x55"  # 0x55AA
TERM_SWAPPED = b"\x55\xaa"  # 0xAA55
SHORT_CODES = {4, 5, 6, 7, 8, 10, 11}


def time_stamp(h, m, s):
    return bytes([s, m, h, 0])


def date_stamp(y, mo, d):
    return struct.pack("<H", ((y - 2000) << 9) | (mo << 5) | d)


def long_rec(code, when, limit, engset, term=TERM):
    assert code not in SHORT_CODES
    (y, mo, d, h, mi, s) = when
    return bytes([code]) + time_stamp(h, mi, s) + date_stamp(y, mo, d) + struct.pack("<HB", limit, engset) + term


def short_rec(code, when, term=TERM):
    assert code in SHORT_CODES
    (y, mo, d, h, mi, s) = when
    return bytes([code]) + time_stamp(h, mi, s) + date_stamp(y, mo, d) + term


FIXTURES = {
    # Three sound records, long and short, both terminator orders.
    "ABCDE1234_160315.fls": [
        long_rec(2, (2016, 3, 15, 14, 30, 5), 1234, 2),
        short_rec(7, (2016, 3, 15, 14, 31, 0), TERM_SWAPPED),
        long_rec(9, (2016, 3, 15, 14, 32, 10), 2500, 1),
    ],
    # A long record with a broken terminator; the search finds the next record's terminator, so
    # that short record goes with it (bytes 0..20, record 1). The third record is read as record 2.
    "ABCDE5678_160316.fls": [
        long_rec(0, (2016, 3, 16, 8, 0, 0), 1000, 2, b"\x00\x00"),
        short_rec(5, (2016, 3, 16, 8, 0, 30)),
        long_rec(1, (2016, 3, 16, 8, 1, 0), 900, 2),
    ],
    # Two sound records, then a long record cut off after 7 bytes (record 3, damaged to the end).
    "ABCDE4321_160317.fls": [
        short_rec(4, (2016, 3, 17, 9, 15, 0)),
        long_rec(3, (2016, 3, 17, 9, 20, 0), 1100, 2),
        long_rec(2, (2016, 3, 17, 9, 25, 0), 1200, 2)[:7],
    ],
    # Empty file.
    "ABCDE0000_160318.fls": [],
    # A sound record, then a whole long record with a broken terminator and nothing after it.
    "ABCDE8765_160319.fls": [
        short_rec(10, (2016, 3, 19, 10, 0, 0)),
        long_rec(2, (2016, 3, 19, 10, 5, 0), 1300, 2, b"\x12\x34"),
    ],
    # Sound records with odd values: code 12 (no name) stamped 31 April (no such day), and a
    # pressure error stamped 29 February 2016 at hour 25 (read as 00:10:20).
    "ABCDE2222_160401.fls": [
        long_rec(12, (2016, 4, 31, 12, 0, 0), 500, 0),
        short_rec(8, (2016, 2, 29, 25, 10, 20)),
    ],
}


def main():
    here = pathlib.Path(__file__).resolve().parent
    for name, records in FIXTURES.items():
        (here / name).write_bytes(b"".join(records))


if __name__ == "__main__":
    main()
