#!/usr/bin/env python3
"""An independent PPP peer for the built-in modem's tests, built on scapy.

  ppp_peer.py build OUT PORT   writes the guest's line bytes, one frame per
                               line in hex: LCP with options, PAP, IPCP asking
                               0.0.0.0 for all three addresses, an LCP echo
                               and a UDP datagram to 127.26.7.1:PORT
  ppp_peer.py check IN PORT    parses every frame the modem sent (read from
                               register 0x00, hex on one line) and checks FCS,
                               escapes, the answers and the relayed reply

Exits 0 when every check holds; prints the first failure otherwise."""
import sys

from scapy.layers.inet import IP, UDP
from scapy.layers.ppp import PPP, PPP_IPCP, PPP_IPCP_Option_DNS1, PPP_IPCP_Option_DNS2, PPP_IPCP_Option_IPAddress
from scapy.layers.ppp import PPP_LCP_Configure, PPP_LCP_Echo, PPP_LCP_MRU_Option
from scapy.layers.ppp import PPP_LCP_Magic_Number_Option, PPP_LCP_ACCM_Option, PPP_PAP_Request, PPP_PAP_Response
from scapy.packet import Raw

GUEST = "10.0.2.15"
SERVER = "127.26.7.1"


def fcs16(data):
    fcs = 0xFFFF
    for b in data:
        fcs ^= b
        for _ in range(8):
            fcs = (fcs >> 1) ^ 0x8408 if fcs & 1 else fcs >> 1
    return fcs ^ 0xFFFF


def hdlc(frame):
    body = b"\xff\x03" + frame
    c = fcs16(body)
    body += bytes([c & 0xFF, c >> 8])
    out = bytearray([0x7E])
    for b in body:
        if b in (0x7E, 0x7D) or b < 0x20:
            out += bytes([0x7D, b ^ 0x20])
        else:
            out.append(b)
    out.append(0x7E)
    return bytes(out)


def build(path, port):
    frames = [
        PPP(proto=0xC021) / PPP_LCP_Configure(code=1, id=1, options=[
            PPP_LCP_MRU_Option(max_recv_unit=1500), PPP_LCP_ACCM_Option(accm=0),
            PPP_LCP_Magic_Number_Option(magic_number=0x1234ABCD)]),
        PPP(proto=0xC023) / PPP_PAP_Request(id=2, username=b"dream", password=b"cast"),
        PPP(proto=0x8021) / PPP_IPCP(code=1, id=3, options=[
            PPP_IPCP_Option_IPAddress(data="0.0.0.0"), PPP_IPCP_Option_DNS1(data="0.0.0.0"),
            PPP_IPCP_Option_DNS2(data="0.0.0.0")]),
        PPP(proto=0xC021) / PPP_LCP_Echo(code=9, id=4, magic_number=0x1234ABCD, data=b"ping"),
        PPP(proto=0x0021) / IP(src=GUEST, dst=SERVER) / UDP(sport=40002, dport=port) / Raw(b"hello"),
    ]
    with open(path, "w") as f:
        for p in frames:
            f.write(hdlc(bytes(p)).hex() + "\n")


def deframe(line):
    frames, cur, esc, inside = [], bytearray(), False, False
    for b in line:
        if b == 0x7E:
            if inside and cur:
                frames.append(bytes(cur))
            cur, esc, inside = bytearray(), False, True
            continue
        if not inside:
            continue
        assert b >= 0x20 or b == 0x7D, "unescaped control byte 0x%02X on the line" % b
        if b == 0x7D:
            esc = True
            continue
        cur.append(b ^ 0x20 if esc else b)
        esc = False
    return frames


def check(path, port):
    data = bytes.fromhex(open(path).read().strip())
    frames = deframe(data)
    seen = []
    for f in frames:
        assert fcs16(f[:-2]) == f[-2] | (f[-1] << 8), "bad FCS in %s" % f.hex()
        assert f[:2] == b"\xff\x03", "address and control missing"
        seen.append(PPP(f[2:-2]))
    summary = [(p.proto, bytes(p.payload)[0]) for p in seen]
    expect = [(0xC021, 2), (0xC021, 1), (0xC023, 2), (0x8021, 3), (0x8021, 1), (0xC021, 10), (0x0021, 0x45)]
    assert summary == expect, "frames %s, want %s" % (summary, expect)
    lcp_ack = seen[0][PPP_LCP_Configure]
    assert lcp_ack.id == 1 and [o.type for o in lcp_ack.options] == [1, 2, 5], lcp_ack.show(dump=True)
    assert lcp_ack.options[2].magic_number == 0x1234ABCD
    isp_lcp = seen[1][PPP_LCP_Configure]
    assert isp_lcp.len == 4 and not isp_lcp.options, "the ISP's LCP request carries options"
    pap = seen[2][PPP_PAP_Response]
    assert pap.id == 2 and pap.message == b"OK", pap.show(dump=True)
    nak = seen[3][PPP_IPCP]
    got = [(o.type, o.data) for o in nak.options]
    assert nak.id == 3 and got == [(3, GUEST), (0x81, "127.0.0.1"), (0x83, "127.0.0.1")], got
    isp_ipcp = seen[4][PPP_IPCP]
    assert [(o.type, o.data) for o in isp_ipcp.options] == [(3, "10.0.2.2")]
    assert sum(1 for p in seen if p.proto == 0xC021 and bytes(p.payload)[0] == 1) == 1, "one LCP request per link"
    assert sum(1 for p in seen if p.proto == 0x8021 and bytes(p.payload)[0] == 1) == 1, "one IPCP request per link"
    echo = seen[5][PPP_LCP_Echo]
    assert echo.id == 4 and echo.magic_number == 0 and echo.data == b"ping", echo.show(dump=True)
    ip = seen[6][IP]
    sent = ip.chksum
    ip2 = IP(bytes(ip))
    del ip2.chksum
    assert IP(bytes(ip2)).chksum == sent, "IPv4 header checksum"
    assert ip.src == SERVER and ip.dst == GUEST and ip.ttl == 64 and ip.len == 28 + 8
    u = ip[UDP]
    assert u.sport == port and u.dport == 40002 and u.len == 16 and u.chksum == 0
    assert bytes(u.payload) == b"re:hello", bytes(u.payload)


def main():
    mode, path, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    try:
        build(path, port) if mode == "build" else check(path, port)
    except AssertionError as e:
        print("[peer] check failed:", e)
        return 1
    print("[peer] ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
