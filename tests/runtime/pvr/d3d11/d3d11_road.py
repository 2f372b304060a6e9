#!/usr/bin/env python3
"""The Direct3D 11 road under Wine and Xvfb, in one Wine session.

1. TEST_PVR runs the D3D11Equality cases on Wine's device. When the swap-chain
   case prints "[present] shown N", the window titled TITLE is photographed
   (xwd, ImageMagick), its client compared with the presented frame the case
   kept (WORK_DIR/present-expected.png), and the verdict written to
   WORK_DIR/present-N.result, which the case waits for. A failed comparison
   keeps present-N-shot.png and present-N-diff.png in WORK_DIR.
2. HOLLISEND runs the scene program with --pvr-gpu --pvr-dump: the renderer's
   one line, exit 0, the dump byte-identical to GOLDEN_PPM.
Both programs must end within EXIT_LIMIT seconds of their last output line
(no hang when the renderer is released).

  d3d11_road.py WORK_DIR TEST_PVR HOLLISEND SCENE_BIN GOLDEN_PPM RUNNER_PREFIX...

Every line of the programs is echoed. Prints "[road] ok" when every check
held, else "[road] FAILED: ..."."""
import os
import shutil
import subprocess
import sys
import threading
import time

TITLE = "MLV d3d11 road"
EXIT_LIMIT = 8.0
TOLERANCE = 8  # per channel; at most 1 % of the pixels beyond it


def sh(*args, timeout=60):
    return subprocess.run(list(args), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=timeout,
                          check=False).stdout


def find_window(title, wait=20):
    deadline = time.monotonic() + wait
    while time.monotonic() < deadline:
        try:
            ids = [w for w in sh("xdotool", "search", "--name", "^" + title + "$", timeout=20).decode().split()
                   if w.isdigit()]
        except subprocess.TimeoutExpired:
            ids = []
        if ids:
            return ids[-1]
        time.sleep(0.1)
    return None


def client_geometry(wid):
    g = {}
    for line in sh("xwininfo", "-id", wid).decode(errors="replace").splitlines():
        line = line.strip()
        for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
            if line.startswith(key + ":"):
                g[key] = int(line.split(":")[1])
    return g["Absolute upper-left X"], g["Absolute upper-left Y"], g["Width"], g["Height"]


def rgb(path_or_spec, *ops):
    return sh("convert", path_or_spec, *ops, "-depth", "8", "rgb:-")


def check_screenshot(work, n):
    """'ok' or what differs between the window's client and the frame."""
    wid = find_window(TITLE)
    if wid is None:
        return "no window titled %r" % TITLE
    x, y, w, h = client_geometry(wid)
    if (w, h) != (640, 480):
        return "client %dx%d, not 640x480" % (w, h)
    raw = os.path.join(work, "present-%d.xwd" % n)
    with open(raw, "wb") as f:
        subprocess.run(["xwd", "-root", "-silent"], stdout=f, check=False, timeout=60)
    shot = rgb("xwd:" + raw, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage")
    want = rgb(os.path.join(work, "present-expected.png"))
    os.remove(raw)
    if len(shot) != 640 * 480 * 3 or len(want) != len(shot):
        return "screenshot %d bytes, frame %d bytes" % (len(shot), len(want))
    off, worst = 0, 0
    diff = bytearray(len(shot))
    for i in range(0, len(shot), 3):
        d = max(abs(shot[i] - want[i]), abs(shot[i + 1] - want[i + 1]), abs(shot[i + 2] - want[i + 2]))
        worst = max(worst, d)
        if d > TOLERANCE:
            off += 1
            diff[i] = 255
        else:
            diff[i] = diff[i + 1] = diff[i + 2] = min(255, d * 32)
    print("[road] screenshot %d: %d of %d pixels off by more than %d, worst %d" % (n, off, 640 * 480, TOLERANCE,
                                                                                   worst), flush=True)
    if off * 100 <= 640 * 480:
        return "ok"
    base = os.path.join(work, "present-%d" % n)
    for name, data in (("shot", shot), ("diff", bytes(diff))):
        subprocess.run(["convert", "-size", "640x480", "-depth", "8", "rgb:-", "%s-%s.png" % (base, name)],
                       input=data, check=False, timeout=60)
    return "%d pixels off by more than %d; kept %s-shot.png and %s-diff.png" % (off, TOLERANCE, base, base)


def run(cmd, work, env, on_line):
    """Runs CMD, echoing its lines; returns (exit code, output, seconds from
    its last line to its end)."""
    proc = subprocess.Popen(cmd, cwd=work, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    lines, last = [], time.monotonic()
    killer = threading.Timer(240, proc.kill)
    killer.start()
    try:
        for raw in proc.stdout:
            line = raw.decode(errors="replace").rstrip("\r\n")
            last = time.monotonic()
            lines.append(line)
            print(line, flush=True)
            on_line(line)
        proc.wait()
    finally:
        killer.cancel()
    return proc.returncode, lines, time.monotonic() - last


def main():
    work, test_pvr, hollisend, scene, golden = (os.path.abspath(a) for a in sys.argv[1:6])
    prefix = sys.argv[6:]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    problems = []
    env = dict(os.environ, MLV_D3D_OUT="Z:" + work, MLV_D3D_SCREENSHOT="1", MLV_WINDOW_TITLE=TITLE)

    def on_line(line):
        if line.startswith("[present] shown "):
            n = int(line.split()[-1])
            verdict = check_screenshot(work, n)
            if verdict != "ok":
                problems.append("screenshot %d: %s" % (n, verdict))
            tmp = os.path.join(work, "present-%d.tmp" % n)
            with open(tmp, "w") as f:
                f.write(verdict + "\n")
            os.replace(tmp, os.path.join(work, "present-%d.result" % n))

    rc, lines, tail = run(prefix + [test_pvr, "--gtest_filter=D3D11Equality.*"], work, env, on_line)
    shown = sum(1 for line in lines if line.startswith("[present] shown "))
    print("[road] test program: exit %d, %d screenshots, ended %.1f s after its last line" % (rc, shown, tail))
    if rc != 0:
        problems.append("the test program exited with %d" % rc)
    if shown != 2:
        problems.append("%d screenshots, not 2" % shown)
    if tail > EXIT_LIMIT:
        problems.append("the test program took %.1f s to end" % tail)

    dump = os.path.join(work, "scene.ppm")
    rc, lines, tail = run(prefix + [hollisend, "--commercial-boot", "--membin", "0x8C300000:Z:" + scene,
                                    "--direct-game-entry", "0x8C300000", "--mem32", "0x8C3F0000:2", "--pvr-dump",
                                    "Z:" + dump, "--pvr-gpu"], work, dict(os.environ), lambda line: None)
    gpu = [line for line in lines if line.startswith("[PVR GPU]")]
    print("[road] runner: exit %d, gpu lines %d, ended %.1f s after its last line" % (rc, len(gpu), tail))
    if rc != 0:
        problems.append("the runner exited with %d" % rc)
    if len(gpu) != 1 or not gpu[0].startswith("[PVR GPU] pixel shader compile: "):
        problems.append("the runner's renderer lines: %r" % gpu)
    if tail > EXIT_LIMIT:
        problems.append("the runner took %.1f s to end after its run" % tail)
    with open(golden, "rb") as f:
        want = f.read()
    if not os.path.exists(dump) or open(dump, "rb").read() != want:
        problems.append("the runner's dump %s differs from %s" % (dump, golden))

    if problems:
        print("[road] FAILED: " + "; ".join(problems))
        return 1
    print("[road] ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
