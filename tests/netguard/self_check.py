"""The guard refuses and logs what leaves the machine and lets loopback and
the namespace's own address through. Run by netns-run with the guard:
    self_check.py LOG"""
import errno
import os
import socket
import sys

log = sys.argv[1]
failures = []
if os.path.exists(log):
    os.remove(log)


def udp_connect(addr):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        s.connect((addr, 9))
        return 0
    except OSError as e:
        return e.errno
    finally:
        s.close()


def udp_sendto(addr):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        s.sendto(b"x", (addr, 9))
        return 0
    except OSError as e:
        return e.errno
    finally:
        s.close()


own = os.environ.get("MLV_TEST_OWN_ADDRESS", "")
if not own:
    failures.append("MLV_TEST_OWN_ADDRESS is not set: not inside netns-run")
for addr in ("127.0.0.1", "127.27.3.53", own):
    if addr and udp_connect(addr) != 0:
        failures.append("connect to %s was refused" % addr)
# Documentation addresses: nothing would answer even if a packet left.
for call, addr in ((udp_connect, "192.0.2.1"), (udp_sendto, "198.51.100.7")):
    got = call(addr)
    if got != errno.ENETUNREACH:
        failures.append("%s to %s gave %s, not ENETUNREACH" % (call.__name__, addr, got))
lines = open(log).read().splitlines() if os.path.exists(log) else []
for want in ("connect to 192.0.2.1:9", "sendto to 198.51.100.7:9"):
    if not any(want in line for line in lines):
        failures.append("the log has no line with %r: %r" % (want, lines))
if len(lines) != 2:
    failures.append("the log has %d lines, not 2: %r" % (len(lines), lines))
for f in failures:
    print("[netguard check] " + f)
print("[netguard check] " + ("ok" if not failures else "FAILED"))
sys.exit(1 if failures else 0)
