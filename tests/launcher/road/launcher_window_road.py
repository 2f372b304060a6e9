#!/usr/bin/env python3
"""The launcher's main window under Wine and an X server (run inside
xvfb-run): the window is started on a prepared launcher.json in the prefix's
data folder, read from outside with window_texts (WM_GETTEXT), driven with
xdotool and photographed with xwd and ImageMagick.

  launcher_window_road.py PORTABLE STUB WINDOW_TEXTS DEMO_CDI WORK WINE_RUN RECORDING_MAPLE

PORTABLE is the built portable folder (real tools and runner); a second
folder under WORK holds the launcher with stand-ins (STUB) for the tools and
the runner, steered by MLV_STUB_* variables. RECORDING_MAPLE is a stand-in
controller plug-in that records the controller window's test calls.
Screenshots stay in WORK.
Prints "[road] ok" when every check held, "FAILED" lines otherwise."""
import json
import os
import shutil
import subprocess
import sys
import time

PORTABLE, STUB, TEXTS, DEMO_CDI, WORK, WINE_RUN, RECORDING_MAPLE = (os.path.abspath(a) for a in sys.argv[1:8])
PROBLEMS = []


def sh(*args, timeout=60, env=None):
    return subprocess.run(list(args), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=timeout,
                          check=False, env=env).stdout.decode(errors="replace")


def winpath(p):
    return "Z:" + os.path.abspath(p).replace("/", "\\")


def problem(name, text):
    PROBLEMS.append("%s: %s" % (name, text))
    print("[road] %s FAILED: %s" % (name, text))


def data_folder():
    local = sh(WINE_RUN, "cmd", "/c", "echo", "%LOCALAPPDATA%").strip().splitlines()[-1].strip()
    unix = sh(WINE_RUN, "winepath", "-u", local).strip().splitlines()[-1].strip()
    return os.path.join(unix, "Maltavane")


def encode(settings):
    """launcher.json as the launcher writes it."""
    text = json.dumps(settings, indent=2, ensure_ascii=False)
    return text.replace("<", "\\u003c").replace(">", "\\u003e").replace("&", "\\u0026").encode()


def settings_with(disc, **kw):
    s = {"disc": disc, "renderer": 0, "audio_mode": 0, "perf": False, "debug": False, "pvr_profile": False,
         "maple_trace": False, "gdrom_trace": False, "clock": 0,
         "maple_ports": [{"device": "auto", "slot1": "vmu", "slot2": "purupuru"}] +
                        [{"device": "none", "slot1": "empty", "slot2": "empty"} for _ in range(3)]}
    s.update(kw)
    return s


def unescape(t):
    out, i = [], 0
    while i < len(t):
        if t[i] == "\\" and i + 1 < len(t):
            out.append("\n" if t[i + 1] == "n" else t[i + 1])
            i += 2
        else:
            out.append(t[i])
            i += 1
    return "".join(out)


def texts(ok=False):
    """{'title': ..., 'rect': ..., 'controls': {id: {...}}, 'boxes': [(caption, text)]} or None."""
    out = sh(WINE_RUN, TEXTS, *(["--ok"] if ok else []), timeout=60)
    view = {"controls": {}, "boxes": [], "ctl": {}, "faces": {"control": [], "ctlcontrol": []}}
    for line in out.replace("\r", "").splitlines():
        if line.startswith("face "):
            head, _, shown = line[5:].partition(" shown=")
            f = head.split()
            view["faces"].setdefault(f[0], []).append({"id": int(f[1]), "fit": f[2] == "fit=1",
                                                       "edge": f[3] == "edge=1", "shown": unescape(shown)})
        elif line.startswith("ctl "):
            head, _, rect = line[4:].rpartition(" rect=")
            view["ctl_title"] = unescape(head)
            view["ctl_rect"] = [int(v) for v in rect.split(",")]
        elif line.startswith("ctlcontrol "):
            head, _, text = line.partition(" text=")
            f = head.split()
            view["ctl"][int(f[1])] = {"class": f[2], "enabled": f[3] == "enabled=1",
                                      "rect": [int(v) for v in f[5][5:].split(",")], "text": unescape(text)}
        elif line.startswith("main "):
            head, _, rect = line[5:].rpartition(" rect=")
            view["title"] = unescape(head)
            view["rect"] = [int(v) for v in rect.split(",")]
        elif line.startswith("control "):
            head, _, text = line.partition(" text=")
            f = head.split()
            c = {"class": f[2], "enabled": f[3] == "enabled=1", "checked": f[4] == "checked=1",
                 "rect": [int(v) for v in f[5][5:].split(",")], "text": unescape(text)}
            view["controls"][int(f[1])] = c
        elif line.startswith("box "):
            head, _, text = line[4:].partition(" text=")
            view["boxes"].append((unescape(head), unescape(text)))
    return view if "title" in view else None


def wait_for(cond, seconds, step=0.3):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        v = texts()
        if v is not None and cond(v):
            return v
        time.sleep(step)
    return None


def wait_until(cond, seconds, step=0.2):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if cond():
            return True
        time.sleep(step)
    return cond()


def stub_alive(folder, program):
    """Whether a process of folder's bin/<program>.exe still runs (Wine keeps
    the program's Windows path in its command line)."""
    def norm(t):
        return t.replace("\\", "/").lower()
    want = [norm(os.path.join(folder, "bin", program + ".exe")), norm(winpath(folder) + "/bin/" + program + ".exe")]
    for pid in os.listdir("/proc"):
        try:
            cmd = norm(open("/proc/%s/cmdline" % pid, "rb").read().decode(errors="replace")) if pid.isdigit() else ""
        except OSError:
            continue
        if any(w in cmd for w in want):
            return True
    return False


def click(view, cid, where="controls"):
    l, t, r, b = view[where][cid]["rect"]
    sh("xdotool", "mousemove", "--sync", str((l + r) // 2), str((t + b) // 2))
    sh("xdotool", "click", "1")


def x_windows(title):
    return [w for w in sh("xdotool", "search", "--onlyvisible", "--name", "^" + title + "$").split() if w.isdigit()]


def focus_and_keys(title, *keys):
    wid = x_windows(title)
    if not wid:
        return False
    sh("xdotool", "windowfocus", "--sync", wid[0])
    for k in keys:
        sh("xdotool", "key", "--clearmodifiers", k)
    return True


def grab_root(raw):
    """The whole screen into raw as an XWD file. A window that closes or
    changes while the server reads the screen fails the read (BadDrawable):
    such a read is tried again, a few times."""
    for attempt in range(4):
        with open(raw, "wb") as f:
            r = subprocess.run(["xwd", "-root", "-silent"], stdout=f, stderr=subprocess.PIPE, timeout=60)
        if r.returncode == 0:
            return
        time.sleep(0.2)
    raise RuntimeError("xwd could not read the screen: %s" % r.stderr.decode(errors="replace").strip())


def screenshot(view, name):
    l, t, r, b = view["rect"]
    raw = os.path.join(WORK, name + ".xwd")
    png = os.path.join(WORK, name + ".png")
    grab_root(raw)
    sh("convert", "xwd:" + raw, "-crop", "%dx%d+%d+%d" % (r - l, b - t, l, t), "+repage", png)
    os.remove(raw)
    colours = sh("convert", png, "-format", "%k", "info:").strip()
    return png, int(colours) if colours.isdigit() else 0


def root_pixels(name, rect):
    """The screen inside rect as {(x, y): (r, g, b)} lookups; the PNG stays in WORK."""
    l, t, r, b = rect
    raw = os.path.join(WORK, name + ".xwd")
    png = os.path.join(WORK, name + ".png")
    grab_root(raw)
    geometry = "%dx%d+%d+%d" % (r - l, b - t, l, t)
    sh("convert", "xwd:" + raw, "-crop", geometry, "+repage", png)
    rgb = subprocess.run(["convert", "xwd:" + raw, "-crop", geometry, "+repage", "-depth", "8", "rgb:-"],
                         stdout=subprocess.PIPE, check=True, timeout=60).stdout
    os.remove(raw)
    width = r - l

    def at(x, y):
        i = (y * width + x) * 3
        return tuple(rgb[i:i + 3])

    return png, at


LIT = (49, 180, 132)


def check_faces(name, view, where):
    """Every label, check box and button of a window shows its text whole."""
    cut = [f["shown"] for f in view["faces"].get(where, []) if not f["fit"]]
    if cut:
        problem(name, "labels cut at their widths: %r" % cut)
    return {f["id"]: f for f in view["faces"].get(where, []) if f["id"]}


def check_path_field(view):
    """The disc path field has a sunken border that sets it off from the
    window around it (an edit of the window's own colour shows nothing)."""
    faces = check_faces("main", view, "control")
    if not faces.get(101, {}).get("edge"):
        problem("main", "the path field has no border")
    l, t, r, b = view["controls"][101]["rect"]
    w, h = r - l + 4, b - t + 4
    # just outside the field against its own two outermost pixels, on all four
    # sides (a sunken edge is dark at the top and left, light at the others)
    mx, my = w // 2, h // 2
    sides = {"left": ((0, my), [(2, my), (3, my)]), "right": ((w - 1, my), [(w - 3, my), (w - 4, my)]),
             "top": ((mx, 0), [(mx, 2), (mx, 3)]), "bottom": ((mx, h - 1), [(mx, h - 3), (mx, h - 4)])}
    # photographed until the border shows (a busy machine paints late) or half a minute has gone
    deadline, flat = time.monotonic() + 30, list(sides)
    while flat and time.monotonic() < deadline:
        png, px = root_pixels("path-field", (l - 2, t - 2, r + 2, b + 2))
        flat = [side for side, (out, edge) in sides.items() if all(px(*out) == px(*e) for e in edge)]
        if flat:
            time.sleep(0.3)
    if flat:
        problem("main", "the path field's %s edge cannot be seen against the window (%s)" % (", ".join(flat), png))
    else:
        print("[road] main: the path field has a border on all four sides (%s); every label is whole" % png)


def check_controller(fake, dummy):
    """Button 109 opens the controller window; held keys light the preview;
    the plug-in's test calls are loaded per call (none, the real one, the
    recording one); Save & Close and the next PLAY carry the port records."""
    name = "controller"
    rec = os.path.join(WORK, "recording_maple.txt")
    ports_out = os.path.join(WORK, "controller_ports.txt")
    for p in (rec, ports_out, os.path.join(fake, "bin", "plugins", "mlv_maple.dll")):
        if os.path.exists(p):
            os.remove(p)
    ports = [{"device": "keyboard_mouse", "slot1": "vmu", "slot2": "purupuru"},
             {"device": "xinput:1", "slot1": "empty", "slot2": "purupuru"},
             {"device": "none", "slot1": "empty", "slot2": "empty"},
             {"device": "winmm:0", "slot1": "purupuru", "slot2": "empty"}]
    names = ["MLV_MAPLE_PORT_%s_%s" % (p, k) for p in "ABCD" for k in ("DEVICE", "SLOT1", "SLOT2")]
    env = {"MLV_RECORDING_MAPLE_FILE": winpath(rec), "MLV_PLUGIN_DIR": "  ",
           "MLV_STUB_TAMBERLIT": "map=STUB GAME",
           "MLV_STUB_HOLLISEND": ";".join("env=" + n for n in names) + ";out=" + winpath(ports_out)}
    l = Launcher(name, fake, encode(settings_with(winpath(dummy), maple_ports=ports)), env)
    try:
        if not l.view:
            return
        click(l.view, 109)
        v = wait_for(lambda v: 205 in v["ctl"] and "Haptics: " in v["ctl"][205]["text"], 30, step=0.1)
        if v is None:
            problem(name, "button 109 opened no controller window")
            return
        shot, colours = screenshot({"rect": v["ctl_rect"]}, "controller-window")
        if colours < 3:
            problem(name, "the screenshot %s is blank" % shot)
        if v["ctl_title"] != "Maple Controller Setup \u2014 Dreamcast Visual Test + Sony Haptics":
            problem(name, "title %r" % v["ctl_title"])
        status = v["ctl"][205]["text"]
        if not status.startswith("Dreamcast Port A\nKeyboard + Mouse\nKeys: ") or \
                not status.endswith("Slot 1: vmu   Slot 2: purupuru\nHaptics: mlv_maple.dll haptics probe unavailable"):
            problem(name, "diagnostics %r" % status)
        if v["ctl"][207]["enabled"]:
            problem(name, "Test rumble enabled for the keyboard")
        faces = check_faces(name, v, "ctlcontrol")
        if faces.get(208, {}).get("shown") != "Save & Close":
            problem(name, "the button 208 shows %r" % faces.get(208, {}).get("shown"))
        print("[road] %s: button 109 opened the window (%s)" % (name, shot))

        pl, pt = v["ctl"][209]["rect"][:2]
        wid = x_windows("Maple Controller Setup.*")
        if wid:
            sh("xdotool", "windowfocus", "--sync", wid[0])
        sh("xdotool", "keydown", "j", "q", "w")
        held = wait_for(lambda v: "Keys: W\n" in v["ctl"].get(205, {}).get("text", ""), 10, step=0.1)
        time.sleep(0.2)  # one more timer tick paints the preview
        png, px = root_pixels("controller-held", v["ctl"][209]["rect"])
        sh("xdotool", "keyup", "j", "q", "w")
        if held is None:
            problem(name, "held keys not in the diagnostics")
        w, h = v["ctl"][209]["rect"][2] - pl, v["ctl"][209]["rect"][3] - pt
        samples = {"A": (w - 230 - 14, 236), "L bar start": (95, 60), "L bar end": (218, 60), "knob": (204, 103)}
        for what, (x, y) in samples.items():
            if px(x, y) != (LIT if what != "A" else (218, 72, 70)):
                problem(name, "%s held: pixel %r at %d,%d (%s)" % (what, px(x, y), x, y, png))
        if px(225, 60) == LIT:
            problem(name, "the L bar is longer than 132 pixels (%s)" % png)
        footer = [px(x, y) for y in range(h - 28, h - 5) for x in range(70, w - 70)]
        if LIT not in footer or (190, 64, 64) in footer:
            problem(name, "footer not green (%s)" % png)
        released = wait_for(lambda v: "Keys: \u2014" in v["ctl"].get(205, {}).get("text", ""), 10, step=0.1)
        time.sleep(0.2)
        png, px = root_pixels("controller-released", v["ctl"][209]["rect"])
        if released is None:
            problem(name, "released keys still in the diagnostics")
        idle = {"A": (232, 233, 231), "L bar start": (210, 213, 215), "L bar end": (210, 213, 215),
                "knob": (213, 213, 207)}
        for what, (x, y) in samples.items():
            if px(x, y) != idle[what]:
                problem(name, "%s released: pixel %r at %d,%d (%s)" % (what, px(x, y), x, y, png))
        print("[road] %s: J, Q and W light A, the L bar and the knob; released, unlit" % name)

        # the real plug-in, found per call: its own text for "auto"
        real = os.path.join(PORTABLE, "bin", "plugins", "mlv_maple.dll")
        plugin = os.path.join(fake, "bin", "plugins", "mlv_maple.dll")
        if os.path.exists(real):
            shutil.copy(real, plugin)
        click(v, 202, "ctl")
        time.sleep(0.3)
        sh("xdotool", "key", "Home", "Return")
        v = wait_for(lambda v: v["ctl"].get(205, {}).get("text", "").startswith("Dreamcast Port A\nAutomatic"), 10,
                     step=0.1)
        if v is None:
            problem(name, "choosing Automatic did not reach the window")
            return
        haptics = v["ctl"][205]["text"].partition("\nHaptics: ")[2]
        if os.path.exists(real) and (not haptics or haptics == "mlv_maple.dll haptics probe unavailable"):
            problem(name, "mlv_maple.dll gave no text of its own: %r" % haptics)
        if not v["ctl"][207]["enabled"]:
            problem(name, "Test rumble disabled for Automatic")
        print("[road] %s: mlv_maple.dll says %r" % (name, haptics))

        # the recording plug-in in its place: Test rumble, then the stop
        shutil.copy(RECORDING_MAPLE, plugin)
        click(v, 207, "ctl")
        want = "Haptics: Recording plug-in rumble 48000/56000"
        v = wait_for(lambda v: v["ctl"].get(205, {}).get("text", "").endswith(want), 10, step=0.1)
        if v is None:
            problem(name, "the plug-in's message is not after Haptics: ")
        deadline = time.monotonic() + 10
        lines = []
        while time.monotonic() < deadline:
            lines = [x.split() for x in open(rec).read().splitlines() if x.startswith("rumble")] \
                if os.path.exists(rec) else []
            if len(lines) >= 2:
                break
            time.sleep(0.1)
        if len(lines) != 2 or lines[0][1:4] != ["auto", "48000", "56000"] or lines[1][1:4] != ["auto", "0", "0"]:
            problem(name, "recorded calls %r" % lines)
        else:
            gap = int(lines[1][4]) - int(lines[0][4])
            if not 550 <= gap <= 2000:
                problem(name, "the stop came %d ms after the test" % gap)
            print("[road] %s: rumble 48000/56000, stop 0/0 %d ms later" % (name, gap))

        v = v or texts()
        click(v, 208, "ctl")
        v = wait_for(lambda v: not v["ctl"], 10, step=0.1)
        saved = json.load(open(l.json))["maple_ports"]
        want_ports = [dict(ports[0], device="auto")] + ports[1:]
        if saved != want_ports:
            problem(name, "launcher.json ports after Save & Close: %r" % saved)
        click(v or texts(), 110)
        if wait_for(lambda v: v["controls"][112]["text"] == "Running STUB GAME [cpp38c]", 60) is None:
            problem(name, "PLAY did not run")
        got = {}
        if os.path.exists(ports_out):
            for line in open(ports_out).read().splitlines():
                k, _, hexed = line.partition("=")
                got[k] = bytes.fromhex(hexed).decode()
        want_env = {}
        for i, p in enumerate(want_ports):
            for k, field in (("DEVICE", "device"), ("SLOT1", "slot1"), ("SLOT2", "slot2")):
                want_env["MLV_MAPLE_PORT_%s_%s" % ("ABCD"[i], k)] = p[field]
        if got != want_env:
            problem(name, "the runner's port variables %r" % got)
        print("[road] %s: Save & Close wrote the four records; PLAY passed them on" % name)
    finally:
        if l.view and x_windows("Maple Controller Setup.*"):
            focus_and_keys("Maple Controller Setup.*", "alt+F4")
        l.close()


class Launcher:
    first = True

    def __init__(self, name, folder, settings_bytes, env=None):
        self.name = name
        self.data = data_folder()
        os.makedirs(self.data, exist_ok=True)
        self.json = os.path.join(self.data, "launcher.json")
        self.log = os.path.join(self.data, "launcher-v0.7.log")
        with open(self.json, "wb") as f:
            f.write(settings_bytes)
        self.log_start = os.path.getsize(self.log) if os.path.exists(self.log) else 0
        if Launcher.first:
            # a server left from a run without this display must end first
            # (window_texts polls would otherwise keep a new one alive)
            server = "/usr/lib/wine/wineserver" if os.path.exists("/usr/lib/wine/wineserver") else "wineserver"
            subprocess.run([server, "-w"], check=False, timeout=120)
            Launcher.first = False
        cmd = [WINE_RUN, os.path.join(folder, "launcher.exe")]
        e = dict(os.environ)
        for k in list(e):
            if k.startswith("MLV_STUB_"):
                del e[k]
        e.update(env or {})
        self.out = open(os.path.join(WORK, name + ".out"), "wb")
        self.proc = subprocess.Popen(cmd, cwd=WORK, env=e, stdout=self.out, stderr=subprocess.STDOUT)
        self.view = wait_for(lambda v: 112 in v["controls"], 90)
        if self.view is None:
            problem(name, "no main window")

    def new_log(self):
        with open(self.log, "rb") as f:
            f.seek(self.log_start)
            return f.read().decode(errors="replace")

    def close(self):
        if self.proc.poll() is None:
            focus_and_keys("Maltavane v1.2.*", "alt+F4")
            try:
                self.proc.wait(timeout=60)
            except subprocess.TimeoutExpired:
                problem(self.name, "Alt+F4 did not end the launcher")
                self.proc.kill()
                self.proc.wait()
        self.out.close()


def check_failure(name, folder, disc, want, env=None):
    """PLAY gives "Launch failed", a box with the reason and the log path,
    the buttons back and the reason in the log."""
    l = Launcher(name, folder, encode(settings_with(disc)), env)
    try:
        if not l.view:
            return
        click(l.view, 110)
        v = wait_for(lambda v: v["boxes"] and v["boxes"][0][0] == "Launch failed", 120)
        if v is None:
            problem(name, "no Launch failed box")
            return
        text = v["boxes"][0][1]
        if not text.startswith(want):
            problem(name, "box text %r does not begin with %r" % (text, want))
        if "\n\nLauncher diagnostics: " not in text or not text.endswith("launcher-v0.7.log"):
            problem(name, "box text %r lacks the log path" % text)
        if v["controls"][112]["text"] != "Launch failed":
            problem(name, "status %r" % v["controls"][112]["text"])
        if not (v["controls"][110]["enabled"] and v["controls"][102]["enabled"]):
            problem(name, "PLAY or Browse still disabled")
        if "launch failed: " not in l.new_log():
            problem(name, "no reason in the log")
        texts(ok=True)
        print("[road] %s: %s" % (name, want.splitlines()[0]))
    finally:
        l.close()


def main():
    os.makedirs(WORK, exist_ok=True)
    # The launcher with stand-ins for its programs.
    fake = os.path.join(WORK, "stub_portable")
    shutil.rmtree(fake, ignore_errors=True)
    os.makedirs(os.path.join(fake, "bin", "plugins"))
    for n in os.listdir(PORTABLE):
        if n.endswith(".exe") or n.endswith(".dll"):
            shutil.copy(os.path.join(PORTABLE, n), fake)
    for n in os.listdir(os.path.join(PORTABLE, "bin")):
        if n.endswith(".dll"):
            shutil.copy(os.path.join(PORTABLE, "bin", n), os.path.join(fake, "bin"))
    for tool in ("tamberlit", "coristane", "hollisend"):
        shutil.copy(STUB, os.path.join(fake, "bin", tool + ".exe"))
    no_runner = os.path.join(WORK, "stub_portable_no_runner")
    shutil.rmtree(no_runner, ignore_errors=True)
    shutil.copytree(fake, no_runner)
    os.remove(os.path.join(no_runner, "bin", "hollisend.exe"))
    dummy = os.path.join(WORK, "dummy.cdi")
    with open(dummy, "wb") as f:
        f.write(b"not read by the stand-ins")
    gdi = os.path.join(WORK, "text.gdi")
    with open(gdi, "wb") as f:
        f.write(b"1\n")
    iso = os.path.join(WORK, "disc.iso")
    shutil.copy(dummy, iso)

    # 1. The window shows launcher.json; Browse with a typed path; Cancel;
    #    PLAY with the real runner; a switch and Alt+F4 save exactly.
    disc = winpath(DEMO_CDI)
    l = Launcher("main", PORTABLE, encode(settings_with(winpath(dummy), renderer=2, debug=True)))
    try:
        if l.view:
            v = l.view
            png, colours = screenshot(v, "main-window")
            if colours < 3:
                problem("main", "the screenshot %s is blank" % png)
            if v["title"] != "Maltavane v1.2":
                problem("main", "title %r" % v["title"])
            if v["controls"][101]["text"] != winpath(dummy):
                problem("main", "edit shows %r" % v["controls"][101]["text"])
            if v["controls"][103]["text"] != "sel:2" or not v["controls"][106]["checked"]:
                problem("main", "renderer or debug switch not from launcher.json")
            if v["controls"][112]["text"] != "Ready":
                problem("main", "status %r" % v["controls"][112]["text"])
            if not v["controls"][109]["enabled"]:
                problem("main", "the controller button is disabled")
            print("[road] main: window shows launcher.json (%s, %d colours)" % (png, colours))
            check_path_field(v)

            before = open(l.json, "rb").read()
            click(v, 102)
            dlg = "Select your original WDMR: Wendimoor CDI/GDI"
            if wait_for(lambda v: any(b[0] == dlg for b in v["boxes"]), 30) is None:
                problem("cancel", "no file dialog")
            time.sleep(1)
            focus_and_keys(dlg, "Escape")
            v = wait_for(lambda v: not v["boxes"], 30)
            if v is None or v["controls"][101]["text"] != winpath(dummy):
                problem("cancel", "the edit changed")
            if open(l.json, "rb").read() != before:
                problem("cancel", "launcher.json changed")
            print("[road] cancel: path and file unchanged")

            click(v, 102)
            if wait_for(lambda v: any(b[0] == dlg for b in v["boxes"]), 30) is None:
                problem("browse", "no file dialog")
            time.sleep(1)
            focus_and_keys(dlg, "End", "shift+Home", "Delete")
            wid = x_windows(dlg)
            if wid:
                sh("xdotool", "type", "--delay", "30", disc)
                sh("xdotool", "key", "Return")
            v = wait_for(lambda v: not v["boxes"] and v["controls"][101]["text"] == disc, 30)
            if v is None:
                problem("browse", "the typed path did not reach the edit")
            want = encode(settings_with(disc, renderer=2, debug=True))
            if open(l.json, "rb").read() != want:
                problem("browse", "launcher.json is not the expected save")
            print("[road] browse: typed path in the edit and the file")

            logs = os.path.join(PORTABLE, "logs")
            seen = set(os.listdir(logs)) if os.path.isdir(logs) else set()
            v = v or texts()
            click(v, 110)
            title = "Maltavane v1.2 - MALTAVANE DEMO DISC"
            game_window = False
            deadline = time.monotonic() + 180
            running = None
            while time.monotonic() < deadline:
                if len(x_windows(title)) > 1:
                    game_window = True
                cur = texts()
                if cur and cur["controls"][112]["text"] == "Running MALTAVANE DEMO DISC [cpp38c]":
                    running = cur
                if cur and cur["boxes"]:
                    problem("play", "box %r" % (cur["boxes"],))
                    texts(ok=True)
                    break
                session = ""
                for n in (set(os.listdir(logs)) if os.path.isdir(logs) else set()) - seen:
                    session += open(os.path.join(logs, n), "rb").read().decode(errors="replace")
                if running and "returned to host" in session:
                    break
                time.sleep(0.3)
            if running is None:
                problem("play", "no running status")
            elif running["title"] != title:
                problem("play", "window title %r" % running["title"])
            if "[DEMO] primes below 10000: 1229, collatz(27) steps: 111, done" not in session:
                problem("play", "the demo's output is not in the session log:\n" + session)
            if not game_window:
                print("[road] play: note: the game window was not seen (the run may be too short)")
            print("[road] play: %s; session log holds the demo's output; game window seen: %s" %
                  (running and running["controls"][112]["text"], game_window))

            v = texts()
            click(v, 105)  # Performance mode on (the click also makes the window active), then Alt+F4 saves it
            time.sleep(0.5)
            l.close()
            if open(l.json, "rb").read() != encode(settings_with(disc, renderer=2, debug=True, perf=True)):
                problem("close", "launcher.json after Alt+F4:\n" + open(l.json, "rb").read().decode())
            if "normal exit" not in l.new_log():
                problem("close", "no normal exit line")
            print("[road] close: Alt+F4 saved the window's values exactly")
    finally:
        l.close()

    # 1b. The controller set-up window.
    check_controller(fake, dummy)

    # 2. PLAY is refused while a stand-in runner lives.
    env = {"MLV_STUB_TAMBERLIT": "map=STUB GAME", "MLV_STUB_HOLLISEND": "sleep=20000"}
    l = Launcher("refuse", fake, encode(settings_with(winpath(dummy))), env)
    try:
        if l.view:
            click(l.view, 110)
            v = wait_for(lambda v: v["controls"][112]["text"] == "Running STUB GAME [cpp38c]", 60)
            if v is None:
                problem("refuse", "first PLAY did not run")
            else:
                click(v, 110)
                v = wait_for(lambda v: v["boxes"], 60)
                if v is None or "Maltavane is still running" not in v["boxes"][0][1]:
                    problem("refuse", "second PLAY was not refused: %r" % (v and v["boxes"]))
                texts(ok=True)
                print("[road] refuse: PLAY refused while the runner lives")
    finally:
        l.close()

    # 3. A slow probe: the status shows while PLAY and Browse are disabled;
    #    PLAY pressed twice quickly starts one launch.
    runs = os.path.join(WORK, "probe_runs.txt")
    if os.path.exists(runs):
        os.remove(runs)
    env = {"MLV_STUB_TAMBERLIT": "append=%s;sleep=6000;map=SLOW" % winpath(runs), "MLV_STUB_HOLLISEND": "exit=0"}
    l = Launcher("slow", fake, encode(settings_with(winpath(dummy))), env)
    try:
        if l.view:
            click(l.view, 110)
            sh("xdotool", "click", "1")
            v = wait_for(lambda v: v["controls"][112]["text"] == "Reading original game image...", 30, step=0.1)
            if v is None:
                problem("slow", "no reading status")
            elif v["controls"][110]["enabled"] or v["controls"][102]["enabled"]:
                problem("slow", "PLAY or Browse enabled while busy")
            if wait_for(lambda v: v["controls"][112]["text"] == "Running SLOW [cpp38c]", 60) is None:
                problem("slow", "the launch did not finish")
            if not os.path.exists(runs) or open(runs).read().count("ran") != 1:
                problem("slow", "two quick PLAYs did not start exactly one launch")
            print("[road] slow: reading status with PLAY disabled")
    finally:
        l.close()

    # 3b. Closing while a launch is busy cancels it: the probe (a stand-in
    #     that would sleep for two minutes) is ended, the runner is not
    #     started and the launcher ends.
    probe_ran = os.path.join(WORK, "close_busy_probe.txt")
    runner_ran = os.path.join(WORK, "close_busy_runner.txt")
    for p in (probe_ran, runner_ran):
        if os.path.exists(p):
            os.remove(p)
    env = {"MLV_STUB_TAMBERLIT": "append=%s;sleep=120000;map=SLOW" % winpath(probe_ran),
           "MLV_STUB_HOLLISEND": "append=%s" % winpath(runner_ran)}
    l = Launcher("close-busy", fake, encode(settings_with(winpath(dummy))), env)
    try:
        if l.view:
            click(l.view, 110)
            v = wait_for(lambda v: v["controls"][112]["text"] == "Reading original game image..." and
                         os.path.exists(probe_ran), 30, step=0.1)
            if v is None:
                problem("close-busy", "no reading status")
            else:
                click(v, 112)
                l.close()
                if l.proc.returncode != 0:
                    problem("close-busy", "exit code %d" % l.proc.returncode)
                log = l.new_log()
                if "normal exit" not in log or "PANIC" in log or "launch cancelled" not in log:
                    problem("close-busy", "log after closing while busy:\n" + log)
                if os.path.exists(runner_ran):
                    problem("close-busy", "the runner started after the launcher was closed")
                if not wait_until(lambda: not stub_alive(fake, "tamberlit"), 30):
                    problem("close-busy", "the probe still runs after the launcher was closed")
                print("[road] close-busy: closing ended the probe, started no runner and ended the launcher")
    finally:
        l.close()

    # 4. Failures, each with the reason in the box and the log.
    check_failure("missing", PORTABLE, winpath(os.path.join(WORK, "none.cdi")),
                  "The selected game image does not exist.")
    check_failure("iso", PORTABLE, winpath(iso), "This preview accepts .cdi or .gdi files.")
    check_failure("gdi", PORTABLE, winpath(gdi),
                  "Could not inspect the game image:\n"
                  "[tamberlit ERROR] No supported Dreamcast boot track/ISO9660 filesystem found\nexit status 2\n\n")
    check_failure("no-runner", no_runner, winpath(dummy),
                  "Portable runtime is incomplete. Missing:\n" + winpath(no_runner) + "\\bin\\hollisend.exe")
    check_failure("probe-exit-2", fake, winpath(dummy),
                  "Could not inspect the game image:\n[tamberlit ERROR] stand-in says no\nexit status 2\n\n",
                  {"MLV_STUB_TAMBERLIT": "print=[tamberlit ERROR] stand-in says no;exit=2"})

    print("[road] ok" if not PROBLEMS else "[road] failed: %d problems" % len(PROBLEMS))
    return 0 if not PROBLEMS else 1


if __name__ == "__main__":
    sys.exit(main())
