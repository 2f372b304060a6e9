#!/usr/bin/env python3
"""The host status window's road under Xvfb and openbox: hollisend.exe runs
the live-window program without its window but with --host-window and a
heartbeat; the status window is found by its title, photographed (the
screenshot stays in WORK_DIR), minimised (the run goes on), brought back and
closed by Alt+F4 (WM_CLOSE through the system menu's close). The run must
end with the runner's line for a window closed by the user during a
commercial run and its exit code 130.

  status_window_road.py HOLLISEND PROGRAM_BIN WORK_DIR [RUNNER_PREFIX...]

The program's frame bound ends a run whose close does not work. Prints
"[road] ok" when every check held."""
import os
import subprocess
import sys
import time

FRAMES = 100000
TITLE = "MLV status road"


def sh(*args, timeout=30):
    return subprocess.run(list(args), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=timeout,
                          check=False).stdout.decode(errors="replace")


def geometry(wid):
    g = {}
    for line in sh("xwininfo", "-id", wid).splitlines():
        line = line.strip()
        for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height", "Map State"):
            if line.startswith(key + ":"):
                g[key] = line.split(":", 1)[1].strip()
    return g


def main():
    hollisend, program, work = (os.path.abspath(a) for a in sys.argv[1:4])
    prefix = sys.argv[4:]
    drive = "Z:" if prefix else ""
    os.makedirs(work, exist_ok=True)
    env = dict(os.environ, MLV_STATUS_WINDOW_TITLE=TITLE)
    cmd = prefix + [hollisend, "--commercial-boot", "--membin", "0x8C300000:" + drive + program,
                    "--direct-game-entry", "0x8C300000", "--mem32", "0x8C3F0000:%d" % FRAMES, "--host-window",
                    "--diag-heartbeat-ms=500"]
    wm = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    log = open(os.path.join(work, "status.log"), "wb+")
    proc = subprocess.Popen(cmd, cwd=work, env=env, stdout=log, stderr=subprocess.STDOUT)
    problems = []
    shot = os.path.join(work, "status_window.png")
    try:
        try:
            wid = [w for w in sh("xdotool", "search", "--sync", "--name", "^" + TITLE + "$", timeout=60).split()
                   if w.isdigit()]
        except subprocess.TimeoutExpired:
            wid = []
        if not wid:
            problems.append("no window titled %r" % TITLE)
        else:
            wid = wid[0]
            sh("xdotool", "windowactivate", "--sync", wid)
            time.sleep(0.5)  # painted
            g = geometry(wid)
            raw = os.path.join(work, "status.xwd")
            with open(raw, "wb") as f:
                subprocess.run(["xwd", "-id", wid, "-silent"], stdout=f, check=False, timeout=30)
            sh("convert", "xwd:" + raw, shot)
            os.remove(raw)
            if not os.path.exists(shot):
                problems.append("no screenshot")
            print("[road] window %sx%s, screenshot %s" % (g.get("Width"), g.get("Height"), shot))
            # The text is dark on the window colour: some pixels of the client must be dark.
            dark = sh("convert", shot, "-colorspace", "Gray", "-threshold", "50%", "-negate", "-format",
                      "%[fx:mean]", "info:").strip()
            if not dark or float(dark) <= 0.0:
                problems.append("no text in the window")
            sh("xdotool", "windowminimize", "--sync", wid)
            time.sleep(1.0)
            if proc.poll() is not None:
                problems.append("minimising ended the run")
            sh("xdotool", "windowactivate", "--sync", wid)
            time.sleep(0.3)
            sh("xdotool", "key", "--window", wid, "alt+F4")
        try:
            proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            problems.append("the run did not end")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        wm.kill()
        wm.wait()
    log.seek(0)
    out = log.read().decode(errors="replace").replace("\r", "")
    log.close()
    if "[Maltavane] Host status window closed by user during commercial execution.\n" not in out:
        problems.append("the run did not end through the closed window")
    if "[MLV heartbeat #1] guest-pc=0x" not in out:
        problems.append("no heartbeat line")
    if proc.returncode != 130:
        problems.append("exit code %s" % proc.returncode)
    if problems:
        print(out[-4000:])
        print("[road] FAILED: " + "; ".join(problems))
        return 1
    print("[road] ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
