#!/usr/bin/env python3
"""Scrambles a program the way a self-boot disc stores its boot file: the
inverse of the descrambling the boot preparation tool does. The chunk order
of every block comes from the same generator, seeded with the file size; each
chunk is written where the descrambler will read it from.

usage: scramble.py INPUT OUTPUT"""
import sys


def scramble(data: bytes) -> bytes:
    n_bytes = len(data)
    out = bytearray(n_bytes)
    table = [0] * 65536
    s = n_bytes & 0xFFFF
    remaining = n_bytes
    wr = 0
    base = 0
    z = 0x200000
    while z >= 32:
        while remaining >= z:
            n = z // 32
            for k in range(n):
                table[k] = k
            for i in range(n - 1, -1, -1):
                s = (s * 2109 + 9273) & 0x7FFF
                v = (s + 0xC000) & 0xFFFF
                x = (v * i) >> 16
                table[i], table[x] = table[x], table[i]
                src = base + 32 * table[i]
                out[wr:wr + 32] = data[src:src + 32]
                wr += 32
            remaining -= z
            base += z
        z //= 2
    if remaining:
        out[base:base + remaining] = data[base:base + remaining]  # the tail stays in place
    return bytes(out)


def main() -> int:
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__.split("\n\n")[1] + "\n")
        return 1
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    with open(sys.argv[2], "wb") as f:
        f.write(scramble(data))
    return 0


if __name__ == "__main__":
    sys.exit(main())
