#!/usr/bin/env python3
"""The Maple program's real road through hollisend.

  maple_road.py road [--wine] [--probe] [--host-input] [--runs N] HOLLISEND MAPLE_BIN WORK_DIR [RUNNER_PREFIX...]
  maple_road.py kill HOLLISEND MAPLE_BIN WORK_DIR [ROUNDS]

road: the guest asks for the devices, the card's media information, frames
of conditions, writes its run counter to the card, completes, reads back,
draws the card's screen and checks the refusals; each reply word by word.
The script checks the guest's --peek32 result words, the card file, the LCD
file and the statistics line. --probe plays the A-then-START script (A at
conditions 80-87); --host-input polls the host (natively: never in front, so
neutral) at every condition request; --runs N runs it N times on the same card (the counter
counts); --wine names the files through Wine's Z: drive.

kill: the guest in its save loop (a generation number into blocks 0-199,
then the block-write-complete command) is killed with SIGKILL at a random
moment once it has saved a generation newer than the last round's, round
after round; every look at the card file, while it runs and after the kill,
must find 131,072 bytes of one generation; a last run reads the card back
through the bus and must find the generation of the file.

Exits 0 when everything held."""
import os
import random
import signal
import struct
import subprocess
import sys
import time

RESULT = 0x8C3F0000
GOOD = 0x600D600D
CARD_SIZE = 131072
COUNTER_BLOCK = 37


def params(path, mode, probe=0, generations=0, four_ports=0):
    """The parameter words; word 3 (the button watch's frames) unused here."""
    with open(path, "wb") as f:
        f.write(struct.pack("<5I", mode, probe, generations, 0, four_ports))


def command(hollisend, guest, par, drive, extra=()):
    peeks = ["--peek32=0x%08X" % (RESULT + 4 * i) for i in range(8)]
    return [hollisend, "--commercial-boot", "--membin", "0x8C300000:" + drive + guest, "--membin",
            "0x8C3E0000:" + drive + par, "--direct-game-entry", "0x8C300000"] + list(extra) + peeks


def run(cmd, work, env):
    r = subprocess.run(cmd, cwd=work, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=240)
    out = r.stdout.decode(errors="replace").replace("\r", "")
    words = {}
    for line in out.splitlines():
        if line.startswith("[PEEK32] "):
            a, v = line[9:].split(" = ")
            words[(int(a, 16) - RESULT) // 4] = int(v, 16)
    return r.returncode, out, [words.get(i) for i in range(8)]


def u32(data, off):
    return struct.unpack_from("<I", data, off)[0]


def counter_word(block, w, runs):
    return runs if w == 0 else ((runs * 0x9E3779B1) ^ (w * 0x01000193) ^ block) & 0xFFFFFFFF


def formatted_tail_ok(card):
    """Blocks 254 and 255 as a freshly formatted card has them."""
    table = card[0x1FC00:0x1FE00]
    entries = struct.unpack("<256H", table)
    return (entries == tuple([0xFFFC] * 200 + [0xFFFA] * 56) and card[0x1FE00:0x1FE10] == b"\x55" * 16
            and card[0x1FE40:0x1FE58] == bytes.fromhex("FF000000FF00FE000100FD000D000000C8001F0000000000"))


def environment(system):
    return dict(os.environ, MLV_SYSTEM_DATA_DIR=system)


def road(args):
    drive, probe, host, runs = "", False, False, 1
    while args and args[0].startswith("--"):
        a = args.pop(0)
        if a == "--wine":
            drive = "Z:"
        elif a == "--probe":
            probe = True
        elif a == "--host-input":
            host = True
        elif a == "--runs":
            runs = int(args.pop(0))
    hollisend, guest, work = args[0], args[1], args[2]
    prefix = args[3:]
    system = os.path.join(work, "system")
    os.makedirs(system, exist_ok=True)
    card_path = os.path.join(system, "dreamcast_vmu_a1.bin")
    for p in (card_path, os.path.join(system, "dreamcast_vmu_a1.lcd")):
        if os.path.exists(p):
            os.remove(p)
    par = os.path.join(work, "maple_params.bin")
    params(par, 0, 1 if probe else 0)
    extra = (["--probe-controller-a-then-start"] if probe else []) + (["--maple-host-input"] if host else [])
    ok = True
    for n in range(1, runs + 1):
        code, out, got = run(prefix + command(hollisend, guest, par, drive, extra), work, environment(drive + system))
        print(out)
        a_first, a_count = (80, 8) if probe else (0xFFFFFFFF, 0)
        want = [GOOD, 0, a_first, a_count, 0, n, 0, 96]
        this = code == 0 and got == want
        print("[road] run %d exit=%d words=%s" % (n, code, " ".join("%X" % (w if w is not None else 0) for w in got)))
        # every reply the guest asked for, counted by the bus
        stats = [l for l in out.splitlines() if l.startswith("[Maple] present=yes")]
        this = this and len(stats) == 1 and "| dma-runs=103 |" in stats[0] and "| vmu=A1/2/1/2/4/1" in stats[0]
        # one poll when host input is switched on, then one per condition request
        this = this and ("| host-polls=%d |" % (97 if host else 0)) in stats[0]
        this = this and (("[Maple VMU] created formatted A1 image" in out) if n == 1 else ("[Maple VMU] loaded" in out))
        if probe:
            this = this and "[Maltavane ZR7 autopilot] VMU/A at GETCOND=80" in out
        with open(card_path, "rb") as f:
            card = f.read()
        this = this and len(card) == CARD_SIZE and formatted_tail_ok(card)
        block = COUNTER_BLOCK * 512
        this = this and all(u32(card, block + 4 * w) == counter_word(COUNTER_BLOCK, w, n) for w in range(128))
        with open(os.path.join(system, "dreamcast_vmu_a1.lcd"), "rb") as f:
            lcd = f.read()
        screen = b"".join(struct.pack("<I", 0xFFFFFFFF if i < 2 or i > 45 else (0x80AA5501 if i & 1 else 0x8055AA01))
                          for i in range(48))
        this = this and len(lcd) == 208 and lcd[:8] == b"MLVLCD01" and lcd[16:] == screen
        print("[road] run %d %s" % (n, "ok" if this else "FAILED"))
        ok = ok and this
    print("[road] ok" if ok else "[road] FAILED")
    return 0 if ok else 1


def card_generation(card):
    """The one generation in blocks 0-199, or None when they are torn."""
    words = struct.unpack_from("<%dI" % (200 * 128), card, 0)
    return words[0] if all(w == words[0] for w in words) else None


def kill(args):
    hollisend, guest, work = args[0], args[1], args[2]
    rounds = int(args[3]) if len(args) > 3 else 6
    system = os.path.join(work, "system")
    os.makedirs(system, exist_ok=True)
    card_path = os.path.join(system, "dreamcast_vmu_a1.bin")
    if os.path.exists(card_path):
        os.remove(card_path)
    par = os.path.join(work, "maple_params.bin")
    seed = int.from_bytes(os.urandom(4), "little")
    rng = random.Random(seed)
    print("[kill] seed %d" % seed)
    last = 0
    ok = True
    for n in range(1, rounds + 1):
        params(par, 1)
        p = subprocess.Popen(command(hollisend, guest, par, ""), cwd=work, env=environment(system),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # The kill lands while the loop saves: first the run must have saved
        # a generation newer than the last round's (it loaded the card and
        # went on); every look at the file meanwhile must find it whole.
        start = time.monotonic()
        while time.monotonic() - start < 120 and p.poll() is None:
            try:
                with open(card_path, "rb") as f:
                    seen = f.read()
            except FileNotFoundError:
                seen = None
            if seen is not None:
                g = card_generation(seen) if len(seen) == CARD_SIZE else None
                if g is None:
                    print("[kill] round %d: TORN while running (%d bytes)" % (n, len(seen)))
                    ok = False
                    break
                if g > last:
                    break
            time.sleep(0.01)
        delay = rng.uniform(0.0, 1.5)
        time.sleep(delay)
        p.send_signal(signal.SIGKILL)
        p.wait()
        if not os.path.exists(card_path):
            print("[kill] round %d: no card file" % n)
            ok = False
            continue
        with open(card_path, "rb") as f:
            card = f.read()
        gen = card_generation(card) if len(card) == CARD_SIZE else None
        this = gen is not None and formatted_tail_ok(card)
        this = this and card[200 * 512:254 * 512] == bytes(54 * 512)
        this = this and gen > last
        verdict = "ok" if this else ("TORN" if gen is None else "FAILED")
        print("[kill] round %d: killed %.2f s after a newer generation appeared, %d bytes, generation %s %s" %
              (n, delay, len(card), gen, verdict))
        ok = ok and this
        if gen is not None:
            last = gen
    # the next run loads the card and reads the last generation through the bus
    params(par, 2)
    code, out, got = run(command(hollisend, guest, par, ""), work, environment(system))
    print(out)
    this = code == 0 and got[0] == GOOD and got[6] == last and "[Maple VMU] loaded" in out and last > 0
    print("[kill] check run exit=%d status=%X generation=%s (file %d) %s" %
          (code, got[0] or 0, got[6], last, "ok" if this else "FAILED"))
    ok = ok and this
    print("[kill] ok" if ok else "[kill] FAILED")
    return 0 if ok else 1


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "road":
        return road(sys.argv[2:])
    if len(sys.argv) > 1 and sys.argv[1] == "kill":
        return kill(sys.argv[2:])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
