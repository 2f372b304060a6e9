#!/usr/bin/env python3
"""The live window's real road under an X server (run inside xvfb-run with a
2560x1440 screen): hollisend runs a PowerVR2 program (the live window's own
or the scene program) with
--pvr-window --pvr-frame-sync --pvr-dump, is found by its title, its client
area is captured with xwd and ImageMagick, Escape is sent, and the run must
end with "[Maltavane] PVR live window closed." and exit 0.

  pvr_window_road.py HOLLISEND PROGRAM_BIN WORK_DIR [RUNNER_PREFIX...]

Three runs: scale 2 (the client is the frame doubled), 1080p with GDI (the
client is 1920x1080, black outside x 240-1679) and 1080p without GDI
(1440x1080 and the compatibility line). Screenshots of failed runs stay in
WORK_DIR. The program's frame count bounds every run, so a close that does
not work cannot hang. Prints "[road] ok" when every check held."""
import os
import subprocess
import sys
import time

FRAMES = 100000
# The cleared frame, shown until a renderer draws.
CLEAR = (0x10, 0x10, 0x18)


def sh(*args, timeout=60):
    return subprocess.run(list(args), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=timeout,
                          check=False).stdout.decode(errors="replace")


def read_ppm(path):
    """(width, height, rows of (r, g, b)) of a binary 8-bit PPM."""
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1
    w, h = int(fields[1]), int(fields[2])
    px = data[pos:pos + w * h * 3]
    return w, h, [[tuple(px[(y * w + x) * 3:(y * w + x) * 3 + 3]) for x in range(w)] for y in range(h)]


def client_geometry(wid):
    info = sh("xwininfo", "-id", wid)
    g = {}
    for line in info.splitlines():
        line = line.strip()
        for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
            if line.startswith(key + ":"):
                g[key] = int(line.split(":")[1])
    return g["Absolute upper-left X"], g["Absolute upper-left Y"], g["Width"], g["Height"]


def find_window(title, proc, wait=90):
    """The ids of the window titled `title`, polled until it shows or the
    run ends. A search can die of an X error when a window of the run
    before goes away under it, so each one is only one try."""
    deadline = time.monotonic() + wait
    while time.monotonic() < deadline and proc.poll() is None:
        try:
            wid = [w for w in sh("xdotool", "search", "--name", "^" + title + "$", timeout=30).split() if w.isdigit()]
        except subprocess.TimeoutExpired:
            wid = []
        if wid:
            return wid
        time.sleep(0.2)
    return []


def run(name, hollisend, program, work, prefix, env_extra, scale, check):
    title = "MLV road " + name
    dump = os.path.join(work, name + ".ppm")
    shot = os.path.join(work, name + "-client.ppm")
    for p in (dump, shot):
        if os.path.exists(p):
            os.remove(p)
    env = dict(os.environ, MLV_WINDOW_TITLE=title, **env_extra)
    for k in ("MLV_VIDEO_RESOLUTION", "MLV_VIDEO_ASPECT", "MLV_VIDEO_OUTPUT_BACKEND"):
        if k not in env_extra:
            env.pop(k, None)
    cmd = prefix + [hollisend, "--commercial-boot", "--membin", "0x8C300000:" + program, "--direct-game-entry",
                    "0x8C300000", "--mem32", "0x8C3F0000:%d" % FRAMES, "--pvr-window", "--pvr-frame-sync",
                    "--pvr-window-scale", str(scale), "--pvr-dump", dump]
    log = open(os.path.join(work, name + ".log"), "wb+")
    proc = subprocess.Popen(cmd, cwd=work, env=env, stdout=log, stderr=subprocess.STDOUT)
    problems = []
    try:
        wid = find_window(title, proc)
        if not wid:
            problems.append("no window titled %r" % title)
        else:
            wid = wid[0]
            time.sleep(2)  # let frames go by
            x, y, w, h = client_geometry(wid)
            raw = os.path.join(work, name + ".xwd")
            with open(raw, "wb") as f:
                subprocess.run(["xwd", "-root", "-silent"], stdout=f, check=True, timeout=60)
            sh("convert", "xwd:" + raw, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-depth", "8", shot)
            os.remove(raw)
            sh("xdotool", "windowfocus", "--sync", wid)
            sh("xdotool", "key", "--window", wid, "Escape")
            proc.wait(timeout=120)
            log.seek(0)
            out = log.read().decode(errors="replace").replace("\r", "")
            problems += check(w, h, read_ppm(shot)[2], dump, out)
            if "[Maltavane] PVR live window closed." not in out:
                problems.append("the run did not end through the closed window")
            if proc.returncode != 0:
                problems.append("exit code %d" % proc.returncode)
            print("[road] %s: client %dx%d" % (name, w, h))
            if problems:
                print(out)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        log.close()
    if problems:
        print("[road] %s FAILED: %s (screenshot kept: %s)" % (name, "; ".join(problems), shot))
    else:
        for p in (shot, os.path.join(work, name + ".log")):
            if os.path.exists(p):
                os.remove(p)
    return not problems


def footprint(i, n, m):
    """The source pixels (of m) under destination pixel i (of n): the first
    and the last. Nearest neighbour takes one of them whatever its rounding;
    an exact multiple leaves one."""
    return i * m // n, ((i + 1) * m - 1) // n


def picture_problems(rows, x0, w, h, dump, frame_w=640, frame_h=480):
    """The picture at x0..x0+w over the full height is the frame stretched by
    nearest neighbour, up to its rounding (each pixel is one of the source
    pixels under it): the dump when there is one, else the cleared frame."""
    if os.path.exists(dump):
        fw, fh, frame = read_ppm(dump)
        src = lambda sx, sy: frame[sy][sx]
        frame_w, frame_h = fw, fh
    else:
        print("[road] no frame dump yet: the picture is compared with the cleared frame")
        src = lambda sx, sy: CLEAR
    bad = 0
    xs = [footprint(x, w, frame_w) for x in range(w)]
    for y in range(h):
        ya, yb = footprint(y, h, frame_h)
        for x in range(w):
            xa, xb = xs[x]
            got = rows[y][x0 + x]
            if got != src(xa, ya) and not any(got == src(sx, sy) for sx in (xa, xb) for sy in (ya, yb)):
                bad += 1
    return ["%d picture pixels differ" % bad] if bad else []


def main():
    hollisend, program, work = (os.path.abspath(a) for a in sys.argv[1:4])
    prefix = sys.argv[4:]
    os.makedirs(work, exist_ok=True)

    def doubled(w, h, rows, dump, out):
        p = [] if (w, h) == (1280, 960) else ["client %dx%d, not 1280x960" % (w, h)]
        return p + (picture_problems(rows, 0, w, h, dump) if not p else [])

    def gdi_1080p(w, h, rows, dump, out):
        if (w, h) != (1920, 1080):
            return ["client %dx%d, not 1920x1080" % (w, h)]
        p = []
        bars = sum(1 for y in range(h) for x in list(range(240)) + list(range(1680, 1920)) if rows[y][x] != (0, 0, 0))
        if bars:
            p.append("%d bar pixels are not black" % bars)
        if "[VIDEO OUTPUT] presentation=v8.4/GDI" not in out:
            p.append("no GDI line")
        return p + picture_problems(rows, 240, 1440, h, dump)

    def dxgi_1080p(w, h, rows, dump, out):
        p = [] if (w, h) == (1440, 1080) else ["client %dx%d, not 1440x1080" % (w, h)]
        if "[VIDEO OUTPUT] 4:3 DXGI compatibility window=1440x1080 (original preset 1920x1080)" not in out:
            p.append("no compatibility line")
        return p

    ok = run("scale2", hollisend, program, work, prefix, {}, 2, doubled)
    ok &= run("gdi1080p", hollisend, program, work, prefix,
              {"MLV_VIDEO_RESOLUTION": "1080p", "MLV_VIDEO_OUTPUT_BACKEND": "gdi"}, 1, gdi_1080p)
    ok &= run("dxgi1080p", hollisend, program, work, prefix, {"MLV_VIDEO_RESOLUTION": "1080p"}, 1, dxgi_1080p)
    print("[road] ok" if ok else "[road] failed")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
