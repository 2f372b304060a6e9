#!/usr/bin/env python3
"""The modem program's real road: a scapy DNS stub on port 53 and a UDP echo
server, each on a 127.26.9.x address of its own, then hollisend running the
guest, which resolves a name through the ISP's DNS, echoes a datagram to the
address found, hangs up, redials and echoes again.

  modem_road.py [--wine] HOLLISEND MODEM_BIN WORK_DIR [RUNNER_PREFIX...]

--wine is the Windows build under Wine: both servers on 127.0.0.1 (a reply to
a socket connected to another loopback address never arrives there) and the
files given to hollisend named through Wine's Z: drive; RUNNER_PREFIX is the
command that starts it under Wine.

Prints the servers' logs and the runner's output; exits 0 when the result
words read with --peek32 are the expected ones. Natively it runs in a network
namespace of its own (tests/netns-run), where the DNS stub may always bind port
53; under Wine it runs in this machine's, where that takes root (as CI has)."""
import os
import socket
import struct
import subprocess
import sys
import threading

from scapy.layers.dns import DNS, DNSRR

DNS_ADDR = "127.26.9.53"
ECHO_ADDR = "127.26.9.7"
NAME = "echo.maltavane.test"
log = []


def dns_stub(sock):
    while True:
        try:
            data, peer = sock.recvfrom(2048)
        except OSError:
            return
        q = DNS(data)
        name = q.qd.qname.decode().rstrip(".")
        log.append("[dns] query %s from %s:%d" % (name, peer[0], peer[1]))
        r = DNS(id=q.id, qr=1, aa=1, rd=q.rd, ra=1, qd=q.qd,
                an=DNSRR(rrname=q.qd.qname, type="A", ttl=60, rdata=ECHO_ADDR) if name == NAME else None)
        sock.sendto(bytes(r), peer)


def echo_server(sock):
    while True:
        try:
            data, peer = sock.recvfrom(2048)
        except OSError:
            return
        log.append("[echo] %d bytes from %s:%d" % (len(data), peer[0], peer[1]))
        sock.sendto(data, peer)


def addr_word(a):
    return struct.unpack(">I", socket.inet_aton(a))[0]


def main():
    global DNS_ADDR, ECHO_ADDR
    args = sys.argv[1:]
    drive = ""
    if args and args[0] == "--wine":
        DNS_ADDR = ECHO_ADDR = "127.0.0.1"
        drive = "Z:"
        args = args[1:]
    hollisend, modem_bin, work = args[0], args[1], args[2]
    prefix = args[3:]
    dns = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        dns.bind((DNS_ADDR, 53))
    except OSError as e:
        # Natively ctest runs the road in a network namespace of its own
        # (tests/netns-run), where port 53 is free to bind; under Wine it
        # takes root.
        print("[road] FAILED: the DNS stub cannot bind %s:53 (%s); natively run the road through ctest "
              "(tests/netns-run), under Wine as root" % (DNS_ADDR, e.strerror))
        return 1
    echo = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    echo.bind((ECHO_ADDR, 0))
    port = echo.getsockname()[1]
    for fn, s in ((dns_stub, dns), (echo_server, echo)):
        threading.Thread(target=fn, args=(s,), daemon=True).start()
    os.makedirs(work, exist_ok=True)
    params = os.path.join(work, "modem_params.bin")
    with open(params, "wb") as f:
        f.write(struct.pack("<I", port) + NAME.encode() + b"\0")
    env = dict(os.environ, MLV_NETWORK_DNS=DNS_ADDR, MLV_NETWORK_ALLOW="127.0.0.0/8")
    peeks = ["--peek32=0x%08X" % (0x8C3F0000 + 4 * i) for i in range(8)]
    cmd = prefix + [hollisend, "--commercial-boot", "--membin", "0x8C300000:" + drive + modem_bin,
                    "--membin", "0x8C3E0000:" + drive + params, "--direct-game-entry", "0x8C300000"] + peeks
    run = subprocess.run(cmd, cwd=work, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=240)
    out = run.stdout.decode(errors="replace").replace("\r", "")
    dns.close()
    echo.close()
    print("\n".join(log))
    print(out)
    words = {}
    for line in out.splitlines():
        if line.startswith("[PEEK32] "):
            a, v = line[9:].split(" = ")
            words[int(a, 16)] = int(v, 16)
    want = {0: 0x600D600D, 1: 0x0A00020F, 2: addr_word(DNS_ADDR), 3: addr_word(ECHO_ADDR), 4: 1, 5: 0x0A00020F, 6: 1,
            7: 2}
    got = {i: words.get(0x8C3F0000 + 4 * i) for i in range(8)}
    ok = run.returncode == 0 and got == want
    ok = ok and sum(1 for l in log if l.startswith("[dns] query " + NAME)) == 1
    ok = ok and sum(1 for l in log if l.startswith("[echo] 21 bytes")) == 2
    print("[road] exit=%d words=%s" % (run.returncode, " ".join("%X" % (got[i] or 0) for i in range(8))))
    print("[road] ok" if ok else "[road] FAILED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
