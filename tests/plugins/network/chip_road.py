#!/usr/bin/env python3
"""The modem chip program's real road through hollisend with the network
plug-in loaded: the guest resets the chip, watches its self-test, dials,
sees the ring, raises DTR, connects, brings up PPP (LCP, IPCP), resolves a
name through the ISP's DNS (the scapy stub), echoes a datagram through a
UDP server the road starts on loopback, then 16 KiB through a TCP echo
server there and closes; the server closes after the guest's end.

  chip_road.py [--wine] HOLLISEND CHIP_BIN PLUGIN_DIR WORK_DIR [RUNNER_PREFIX...]

--wine is the Windows build under Wine: both servers on 127.0.0.1 and the
files named through Wine's Z: drive; RUNNER_PREFIX starts it under Wine.
Exits 0 when the --peek32 result words, the servers' logs and the plug-in's
log lines are the expected ones."""
import os
import socket
import struct
import subprocess
import sys
import threading

# The built-in modem road's DNS stub and echo server.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "runner", "road"))
import modem_road  # noqa: E402

NAME = modem_road.NAME
GUEST = "192.168.167.2"
MESSAGE = b"maltavane modem chip echo\0"
TCP_BYTES = 16384
tcp_log = []


def tcp_echo_server(listener):
    try:
        conn, peer = listener.accept()
    except OSError:
        return
    total = 0
    with conn:
        while True:
            data = conn.recv(4096)
            if not data:
                break
            total += len(data)
            conn.sendall(data)
    tcp_log.append("[tcp] %d bytes echoed from %s, closed after the guest's end" % (total, peer[0]))


def main(args):
    dns_addr, echo_addr, drive = "127.26.10.53", "127.26.10.7", ""
    if args and args[0] == "--wine":
        dns_addr = echo_addr = "127.0.0.1"
        drive = "Z:"
        args = args[1:]
    modem_road.ECHO_ADDR = echo_addr  # the name the stub answers
    hollisend, chip_bin, plugins, work = args[:4]
    prefix = args[4:]
    dns = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    dns.bind((dns_addr, 53))
    echo = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    echo.bind((echo_addr, 0))
    port = echo.getsockname()[1]
    tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    tcp.bind((echo_addr, 0))
    tcp.listen(1)
    tcp_port = tcp.getsockname()[1]
    server = threading.Thread(target=tcp_echo_server, args=(tcp,), daemon=True)
    server.start()
    for fn, s in ((modem_road.dns_stub, dns), (modem_road.echo_server, echo)):
        threading.Thread(target=fn, args=(s,), daemon=True).start()
    os.makedirs(work, exist_ok=True)
    params = os.path.join(work, "chip_params.bin")
    with open(params, "wb") as f:
        f.write(struct.pack("<II", port, tcp_port) + NAME.encode() + b"\0")
    env = dict(os.environ, MLV_NETWORK_DNS=dns_addr, MLV_NETWORK_ALLOW="127.0.0.0/8", MLV_PLUGIN_DIR=drive + plugins)
    peeks = ["--peek32=0x%08X" % (0x8C3F0000 + 4 * i) for i in range(10)]
    cmd = prefix + [hollisend, "--commercial-boot", "--membin", "0x8C300000:" + drive + chip_bin, "--membin",
                    "0x8C3E0000:" + drive + params, "--direct-game-entry", "0x8C300000"] + peeks
    run = subprocess.run(cmd, cwd=work, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=240)
    out = run.stdout.decode(errors="replace").replace("\r", "")
    dns.close()
    echo.close()
    server.join(5)
    tcp.close()
    log = modem_road.log + tcp_log
    print("\n".join(log))
    print(out)
    words = {}
    for line in out.splitlines():
        if line.startswith("[PEEK32] "):
            a, v = line[9:].split(" = ")
            words[int(a, 16)] = int(v, 16)
    got = [words.get(0x8C3F0000 + 4 * i) for i in range(10)]
    guest = modem_road.addr_word(GUEST)
    want = [0x600D600D, 0x422076, 0x10F000, 1, guest, modem_road.addr_word(dns_addr), modem_road.addr_word(echo_addr),
            1, 1, TCP_BYTES]
    ok = True

    def need(cond, what):
        nonlocal ok
        print("[road] %s %s" % (what, "ok" if cond else "FAILED"))
        ok = ok and cond

    need(run.returncode == 0, "exit 0")
    need(got == want, "result words")
    need("[PLUGIN] loaded ABI1 kind=1 name=Maltavane Network" in out, "the plug-in was loaded")
    for line in ("[MODEM] reset released | controller/DSP self-test", "[MODEM] DISCONNECTED -> DIALING",
                 "[MODEM] DIALING -> RINGING", "[MODEM] DTR -> HANDSHAKING", "[MODEM] negotiated 33600/33600 bps",
                 "[MODEM] PRE_CONNECTED -> CONNECTED",
                 "[NET] modem carrier online | transport=ASYNC"):
        need(line in out, "log: " + line)
    need(sum(1 for l in log if l.startswith("[dns] query " + NAME)) == 1, "one DNS query")
    need(sum(1 for l in log if l.startswith("[echo] %d bytes" % len(MESSAGE))) == 1, "one echo")
    need(sum(1 for l in log if l.startswith("[tcp] %d bytes echoed" % TCP_BYTES)) == 1, "the TCP server's count")
    need("[TCP] guest FIN" in out and "[TCP HOST-FIN]" in out, "FIN both ways")
    need("totals tx=%d rx=%d guest_payload=%d" % (TCP_BYTES, TCP_BYTES, TCP_BYTES) in out, "the plug-in's TCP totals")
    print("[road] exit=%d words=%s" % (run.returncode, " ".join("%X" % (w or 0) for w in got)))
    print("[road] ok" if ok else "[road] FAILED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
