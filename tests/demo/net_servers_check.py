#!/usr/bin/env python3
"""scripts/demo-net-servers as the roads use it: the demo's name is answered
with the echo server's address and another name with no such name, a
datagram comes back as it was sent, each is reported in a line, SIGTERM
stops it with its summary, and it ends by itself when its parent does.

  net_servers_check.py SERVERS

Exits 0 when every check held, 1 when one did not (the servers that cannot
bind among them: ctest runs the check in a network namespace of its own,
tests/netns-run, where ports below 1024 are free)."""
import os
import re
import select
import signal
import socket
import subprocess
import sys
import time

SERVERS = os.path.abspath(sys.argv[1])
HEADER = os.path.join(os.path.dirname(os.path.dirname(SERVERS)), "guest", "demo", "demo_net.h")
TEXT = open(HEADER, encoding="utf-8").read()
NAME = re.search(r'#define DEMO_NET_NAME "([^"]+)"', TEXT).group(1)
PORT = int(re.search(r"#define DEMO_NET_ECHO_PORT (\d+)", TEXT).group(1))
READY = re.compile(r"^\[net\] ready: name server (\S+) port 53, echo server (\S+) port (\d+) \(answers (\S+)\)$")
FAILED = []


def check(ok, what):
    if not ok:
        FAILED.append(what)
        print("FAILED: " + what)


def first_line(proc, timeout=10.0):
    ready, _, _ = select.select([proc.stdout], [], [], timeout)
    return proc.stdout.readline().decode().rstrip("\n") if ready else ""


def query(name, qid):
    q = bytes([qid >> 8, qid & 0xFF, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0])
    for label in name.split("."):
        q += bytes([len(label)]) + label.encode()
    return q + bytes([0, 0, 1, 0, 1])


def exchange(sock, data, to):
    sock.sendto(data, to)
    return sock.recvfrom(1500)[0]


def gone(pid, timeout=10.0):
    """Polls until the process no longer runs (a zombie counts as gone)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            with open("/proc/%d/stat" % pid) as f:
                if f.read().split(") ", 1)[1].startswith("Z"):
                    return True
        except (FileNotFoundError, ProcessLookupError):
            return True
        time.sleep(0.05)
    return False


def serves_and_stops():
    proc = subprocess.Popen([sys.executable, SERVERS], stdout=subprocess.PIPE)
    line = first_line(proc)
    if line.startswith("[net] cannot bind"):
        proc.wait(timeout=10)
        print("FAILED: " + line)
        sys.exit(1)
    m = READY.match(line)
    check(m is not None, "the first line is the ready line: %r" % line)
    if not m:
        proc.kill()
        return
    dns, echo, port, name = m.group(1), m.group(2), int(m.group(3)), m.group(4)
    check(re.match(r"^127\.27\.\d+\.53$", dns) is not None and echo == dns[:-2] + "7", "the addresses: %s %s" % (dns,
                                                                                                                echo))
    check((port, name) == (PORT, NAME), "the demo's port and name: %d %s" % (port, name))
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.settimeout(5)
    q = query(NAME, 0x4D44)
    r = exchange(s, q, (dns, 53))
    check(r[:2] == q[:2] and r[2] & 0x80 and r[3] & 0x0F == 0, "the answer's id and flags: %s" % r[:4].hex())
    check(r[6:8] == b"\x00\x01" and r[len(q):len(q) + 4] == b"\xC0\x0C\x00\x01", "one A record: %s" % r.hex())
    check(r[-4:] == socket.inet_aton(echo), "the demo's name is the echo server's address: %s" % r[-4:].hex())
    q2 = query("other.example.test", 0x1234)
    r2 = exchange(s, q2, (dns, 53))
    check(r2[3] & 0x0F == 3 and r2[6:8] == b"\x00\x00" and len(r2) == len(q2), "another name: no such name, no "
          "answer: %s" % r2.hex())
    message = b"a few \"bytes\"\x00\xff"
    check(exchange(s, message, (echo, PORT)) == message, "the datagram came back as it was sent")
    proc.send_signal(signal.SIGTERM)
    rest = proc.communicate(timeout=10)[0].decode().splitlines()
    check(proc.returncode == 0, "SIGTERM ends it with 0, not %s" % proc.returncode)
    want = ["[net] asked: %s (answered %s)" % (NAME, echo), "[net] asked: other.example.test (no such name)",
            '[net] came: %d bytes from 127.0.0.1 port %d: "a few \\"bytes\\"\\x00\\xFF"' %
            (len(message), s.getsockname()[1]),
            "[net] stopped: 2 names asked, 1 datagrams came"]
    check(rest == want, "what it saw: %r" % rest)


def ends_with_its_parent():
    # a parent that starts the servers, waits for their first line, says
    # their pid and ends without stopping them
    parent = subprocess.run([sys.executable, "-c", "import subprocess, sys\n"
                             "p = subprocess.Popen([sys.executable, sys.argv[1]], stdout=subprocess.PIPE)\n"
                             "p.stdout.readline()\n"
                             "print(p.pid)", SERVERS], stdout=subprocess.PIPE, timeout=30, check=True)
    pid = int(parent.stdout.decode().strip())
    ended = gone(pid)
    check(ended, "the servers went on after their parent ended")
    if not ended:
        os.kill(pid, signal.SIGKILL)


serves_and_stops()
ends_with_its_parent()
print("net servers: ok" if not FAILED else "net servers: %d checks failed" % len(FAILED))
sys.exit(1 if FAILED else 0)
