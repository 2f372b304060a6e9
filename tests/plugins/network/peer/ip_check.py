#!/usr/bin/env python3
"""Parses the IPv4 packets the network plug-in sent to the guest, with scapy.

  ip_check.py IN   IN holds one packet per line in hex

For each packet prints "TCP sport dport flags seq ack length" or "UDP sport
dport length", after checking that the IPv4 header and TCP checksums scapy
computes are the ones in the packet and that the lengths agree. Exits 0 when
every packet holds; prints the first failure and exits 1 otherwise."""
import sys

from scapy.layers.inet import IP, TCP, UDP


def main():
    for n, line in enumerate(open(sys.argv[1]).read().split()):
        raw = bytes.fromhex(line)
        p = IP(raw)
        if p.version != 4 or p.ihl != 5 or p.len != len(raw):
            print("packet %d: bad IPv4 header" % n)
            return 1
        again = IP(raw)
        del again.chksum
        if TCP in again:
            del again[TCP].chksum
        rebuilt = IP(bytes(again))
        if rebuilt.chksum != p.chksum:
            print("packet %d: IPv4 checksum %04x, scapy says %04x" % (n, p.chksum, rebuilt.chksum))
            return 1
        if TCP in p:
            t = p[TCP]
            if rebuilt[TCP].chksum != t.chksum:
                print("packet %d: TCP checksum %04x, scapy says %04x" % (n, t.chksum, rebuilt[TCP].chksum))
                return 1
            print("TCP %d %d %s %d %d %d" % (t.sport, t.dport, t.flags, t.seq, t.ack, len(bytes(t.payload))))
        elif UDP in p:
            u = p[UDP]
            if u.len != len(raw) - 20:
                print("packet %d: UDP length %d" % (n, u.len))
                return 1
            print("UDP %d %d %d" % (u.sport, u.dport, len(bytes(u.payload))))
        else:
            print("packet %d: neither TCP nor UDP" % n)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
