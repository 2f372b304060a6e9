#!/usr/bin/env python3
"""Host keys into the controller under an X server (run inside xvfb-run):
hollisend.exe runs the Maple program's button watch with --pvr-window and
--maple-host-input; the window is found by its title and brought to the
front under openbox, and xdotool types on the X keyboard: J held (A), then
Enter instead (START), then the window is minimised with Enter held and J
pressed again (the focus guard: neutral), restored with both still held (A
and START together), and K (B) ends the watch.

  maple_keys_road.py [--mouse] HOLLISEND MAPLE_BIN WORK_DIR [RUNNER_PREFIX...]

--mouse (with the controller plug-in): ports B and C are the keyboard and
mouse ("kbm" and "keyboard+mouse") and the watch reads them too. While the
window is minimised the pointer goes to its middle; back in front, before K,
the mouse moves 10 pixels right and 4 down, the left button is clicked (A),
then Q and the right button are held (left trigger and B) while the mouse
moves 6 pixels left. Both ports must log the keys as port A does and the
mouse's buttons, and read each motion as the right stick at 5 times the
pixels.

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


R_WATCH = (32, 56)  # ports B and C: changes, 16 entries, off-centre readings, 6 of them
W_ENTRIES, W_MOVED, W_MOVES, MOVE_LOG = 1, 17, 18, 6
LTRIG = 0xFF000000  # Q: the left trigger, bits 24-31 of the reply's word
# The script's motions, as the right stick reads them: 5 times the pixels.
MOVES = [(50, 0), (0, 20), (-30, 0)]


def stick(half):
    return ((half & 0xFF) - 0x80, (half >> 8 & 0xFF) - 0x80)


def mouse_problems(words):
    """The checks of ports B and C after the --mouse script."""
    problems = []
    for name, at in zip("BC", R_WATCH):
        n = words.get(at, 0)
        log = " ".join("%X" % words.get(at + W_ENTRIES + i, 0) for i in range(min(n, LOG)))
        # the keys as on port A, then the click (A), then Q and the right
        # button (either first) and let go (either first), then K
        keys = r"4( 0)? 8 0( [48])? C( 8)? 0"
        mouse = r" 4 0( %X| 2)? %X( %X| 2)? 0 2" % (LTRIG, LTRIG | B, LTRIG)
        if n > LOG or not re.fullmatch(keys + mouse, log):
            problems.append("port %s changes %r" % (name, log))
        m = words.get(at + W_MOVED, 0)
        moves = [stick(words.get(at + W_MOVES + i, 0)) for i in range(min(m, MOVE_LOG))]
        print("[road] port %s changes: %s; right stick off the centre: %s" % (name, log, moves))
        # Back in front, Wine may report the pointer's jump to the middle one
        # reading late: one reading before the script's motions is allowed.
        if m > len(MOVES) + 1 or moves[-len(MOVES):] != MOVES:
            problems.append("port %s mouse movement %r" % (name, moves))
    return problems


def mouse_script(wid):
    """Back in front, before K: motion, a click, then Q with the right
    button held while the mouse moves."""
    for args, pause in ((("mousemove_relative", "--", "10", "0"), 0.3), (("mousemove_relative", "--", "0", "4"), 0.3),
                        (("mousedown", "1"), 0.4), (("mouseup", "1"), 0.4), (("keydown", "q"), 0.1),
                        (("mousedown", "3"), 0.2), (("mousemove_relative", "--", "-6", "0"), 0.3),
                        (("mouseup", "3"), 0.1), (("keyup", "q"), 0.4)):
        sh("xdotool", *args)
        time.sleep(pause)


def main():
    args = sys.argv[1:]
    mouse = bool(args) and args[0] == "--mouse"
    if mouse:
        args = args[1:]
    hollisend, program, work = (os.path.abspath(a) for a in args[0:3])
    prefix = args[3:]
    drive = "Z:" if prefix else ""
    os.makedirs(os.path.join(work, "system"), exist_ok=True)
    title = "MLV keys road"
    env = dict(os.environ, MLV_WINDOW_TITLE=title, MLV_SYSTEM_DATA_DIR=drive + os.path.join(work, "system"))
    for k in ("MLV_VIDEO_RESOLUTION", "MLV_VIDEO_ASPECT", "MLV_VIDEO_OUTPUT_BACKEND"):
        env.pop(k, None)
    peeks = ["--peek32=0x%08X" % (RESULT + 4 * i) for i in range(R_LOG + LOG)]
    more = []
    if mouse:
        env.update(MLV_MAPLE_PORT_B_DEVICE="kbm", MLV_MAPLE_PORT_C_DEVICE="keyboard+mouse")
        peeks += ["--peek32=0x%08X" % (RESULT + 4 * i) for i in range(R_WATCH[0], R_WATCH[1] + W_MOVES + MOVE_LOG)]
        more = ["--mem32", "0x%08X:1" % (PARAMS + 16)]
    cmd = prefix + [hollisend, "--commercial-boot", "--membin", "0x8C300000:" + drive + program,
                    "--direct-game-entry", "0x8C300000", "--mem32", "0x%08X:3" % PARAMS, "--mem32",
                    "0x%08X:%d" % (PARAMS + 12, FRAMES)] + more + ["--pvr-window", "--maple-host-input"] + peeks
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
            if mouse:
                # the middle of the window, while the guard ignores the mouse
                geo = {k: int(v) for k, v in re.findall(r"^(X|Y|WIDTH|HEIGHT)=(-?\d+)$",
                                                       sh("xdotool", "getwindowgeometry", "--shell", wid), re.M)}
            sh("xdotool", "windowminimize", "--sync", wid)
            if mouse:
                sh("xdotool", "mousemove", str(geo.get("X", 0) + geo.get("WIDTH", 64) // 2),
                   str(geo.get("Y", 0) + geo.get("HEIGHT", 64) // 2))
            time.sleep(0.7)
            sh("xdotool", "keydown", "j")
            time.sleep(0.8)
            sh("xdotool", "windowactivate", "--sync", wid)
            time.sleep(1.0)
            sh("xdotool", "keyup", "j", "keyup", "Return")
            time.sleep(0.5)
            time.sleep(0.5)
            if mouse:
                mouse_script(wid)
            sh("xdotool", "keydown", "k")
        try:
            proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            problems.append("the run did not end")
    finally:
        sh("xdotool", "keyup", "j", "keyup", "Return", "keyup", "k", "keyup", "q", "mouseup", "1", "mouseup", "3")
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
    if mouse:
        problems += mouse_problems(words)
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
