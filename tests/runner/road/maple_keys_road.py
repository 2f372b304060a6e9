#!/usr/bin/env python3
"""Host keys into the controller under an X server (run inside xvfb-run):
hollisend.exe runs the Maple program's button watch with --pvr-window and
--maple-host-input; the window is found by its title and brought to the
front under openbox, and xdotool types on the X keyboard: J held (A), then
Enter instead (START), then the window is minimised with Enter held and J
pressed again (the focus guard: neutral), restored with both still held (A
and START together), and K (B) ends the watch.

  maple_keys_road.py HOLLISEND MAPLE_BIN WORK_DIR [RUNNER_PREFIX...]

The program logs every change of the buttons (read back with --peek32); the
frame bound and B end the run, so nothing here can hang. The run's output
stays in WORK_DIR/keys.log. Prints "[road] ok" when every check held."""
import os
import re
import subprocess
import sys
import time

PARAMS = 0x8C3E0000
RESULT = 0x8C3F0000
GOOD = 0x600D600D
FRAMES = 100000
A, B, START = 0x4, 0x2, 0x8
R_STATUS, R_FRAMES, R_CHANGES, R_LOG = 0, 7, 8, 9
LOG = 16


def sh(*args, timeout=30):
    return subprocess.run(list(args), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=timeout,
                          check=False).stdout.decode(errors="replace")


def settle_wine(prefix):
    """Waits (bounded) for the prefix's Wine server to go, so that the next
    Wine run starts afresh on its own X server and not on one that learnt
    this screen's size."""
    if not prefix:
        return
    here = os.path.dirname(os.path.dirname(os.path.abspath(prefix[0])))
    env = dict(os.environ, WINEPREFIX=os.environ.get("MLV_WINEPREFIX", os.path.join(here, "build", "wineprefix")))
    for server in ("/usr/lib/wine/wineserver64", "/usr/lib/wine/wineserver", "wineserver"):
        try:
            subprocess.run([server, "-w"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30,
                           check=False)
            return
        except (OSError, subprocess.TimeoutExpired):
            continue


def main():
    hollisend, program, work = (os.path.abspath(a) for a in sys.argv[1:4])
    prefix = sys.argv[4:]
    drive = "Z:" if prefix else ""
    os.makedirs(os.path.join(work, "system"), exist_ok=True)
    title = "MLV keys road"
    env = dict(os.environ, MLV_WINDOW_TITLE=title, MLV_SYSTEM_DATA_DIR=drive + os.path.join(work, "system"))
    for k in ("MLV_VIDEO_RESOLUTION", "MLV_VIDEO_ASPECT", "MLV_VIDEO_OUTPUT_BACKEND"):
        env.pop(k, None)
    peeks = ["--peek32=0x%08X" % (RESULT + 4 * i) for i in range(R_LOG + LOG)]
    cmd = prefix + [hollisend, "--commercial-boot", "--membin", "0x8C300000:" + drive + program,
                    "--direct-game-entry", "0x8C300000", "--mem32", "0x%08X:3" % PARAMS, "--mem32",
                    "0x%08X:%d" % (PARAMS + 12, FRAMES), "--pvr-window", "--maple-host-input"] + peeks
    wm = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    log_path = os.path.join(work, "keys.log")
    log = open(log_path, "wb+")
    proc = subprocess.Popen(cmd, cwd=work, env=env, stdout=log, stderr=subprocess.STDOUT)
    problems = []
    try:
        try:
            wid = [w for w in sh("xdotool", "search", "--sync", "--name", "^" + title + "$", timeout=60).split()
                   if w.isdigit()]
        except subprocess.TimeoutExpired:
            wid = []
        if not wid:
            problems.append("no window titled %r" % title)
        else:
            wid = wid[0]
            sh("xdotool", "windowactivate", "--sync", wid)
            time.sleep(1.0)
            sh("xdotool", "keydown", "j")
            time.sleep(1.0)
            sh("xdotool", "keyup", "j", "keydown", "Return")
            time.sleep(1.0)
            sh("xdotool", "windowminimize", "--sync", wid)
            time.sleep(0.7)
            sh("xdotool", "keydown", "j")
            time.sleep(0.8)
            sh("xdotool", "windowactivate", "--sync", wid)
            time.sleep(1.0)
            sh("xdotool", "keyup", "j", "keyup", "Return")
            time.sleep(0.5)
            time.sleep(0.5)
            sh("xdotool", "keydown", "k")
        try:
            proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            problems.append("the run did not end")
    finally:
        sh("xdotool", "keyup", "j", "keyup", "Return", "keyup", "k")
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        wm.kill()
        wm.wait()
        settle_wine(prefix)
    log.seek(0)
    out = log.read().decode(errors="replace").replace("\r", "")
    log.close()
    words = {}
    for line in out.splitlines():
        if line.startswith("[PEEK32] "):
            a, v = line[9:].split(" = ")
            words[(int(a, 16) - RESULT) // 4] = int(v, 16)
    if proc.returncode != 0:
        problems.append("exit code %s" % proc.returncode)
    if words.get(R_STATUS) != GOOD:
        problems.append("program status 0x%X" % (words.get(R_STATUS) or 0))
    changes = words.get(R_CHANGES, 0)
    entries = [words.get(R_LOG + i, 0) for i in range(min(changes, LOG))]
    seen = [e & 0xFFFF for e in entries]
    names = ["+".join(n for n, bit in (("A", A), ("B", B), ("START", START)) if b & bit) or
             ("neutral" if b == 0 else "0x%X" % b) for b in seen]
    print("[road] frames=%s changes: %s" % (words.get(R_FRAMES), ", ".join(names)))
    # A; then START (a neutral frame may fall between the key changes);
    # minimised: neutral with Enter held, and it stays so while J goes down;
    # in front again the held keys come back (Wine may report them one at a
    # time) until A and START show together; J, then Enter let go; then B
    # alone.
    text = " ".join("%X" % b for b in seen)
    if changes > LOG or not re.fullmatch(r"4( 0)? 8 0( [48])? C( 8)? 0 2", text):
        problems.append("button changes %r" % text)
    if words.get(R_FRAMES, 0) >= FRAMES:
        problems.append("the watch ran to its frame bound: B never showed")
    if problems:
        print(out)
        print("[road] FAILED: %s (log kept: %s)" % ("; ".join(problems), log_path))
        return 1
    os.remove(log_path)
    print("[road] ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
