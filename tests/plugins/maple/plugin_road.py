#!/usr/bin/env python3
"""The Maple program's real road through hollisend, on the built-in bus and
with the controller plug-in, side by side.

  plugin_road.py [--wine] HOLLISEND MAPLE_BIN PLUGIN_DIR WORK_DIR [RUNNER_PREFIX...]

The guest (mode 0, no probe) asks for the devices, the card's media
information, conditions, writes and reads back its run counter, then the
refusals and last the card's screen. The plug-in holds the same devices on
port A when its slot 2 is empty; it has no screen, so the only step that
differs is the last one: the screen's block write answers 0xFE. Every other
result word, the number of transfers and the card file must be the same.
A third run with MLV_MAPLE_TRACE=1 must trace every frame once, in order;
it holds a device on each of the four ports (the port table below) and the
guest ends with its four-port round: the device requests to every
controller and slot, a condition request to every controller, an effect to
every vibration pack and the request for it back. Its replies, its trace
lines and the rumble lines of the effects must be those that follow from
the port table. Where the plug-in ran the bus, the runner's closing report
carries the plug-in's statistics line.
--wine names the files through Wine's Z: drive. Exits 0 when all held."""
import os
import re
import sys

# The built-in road's runner command and result reading.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "runner", "road"))
import maple_road  # noqa: E402

GOOD = maple_road.GOOD
SCREEN_REFUSED = 0xBAD00C01  # step 12, check 1: the screen's write

# The four-port run's ports: device spec, slot 1 and slot 2 values as the
# variables give them ("" leaves the variable unset). Port B's controller
# stays absent, as the rest of the road expects.
PORT_TABLE = [("", "", "empty"), ("none", "rumble", ""), ("auto", "", "PURUPURU"), ("Auto", "vmu", "purupuru")]
LETTERS = "ABCD"
# The guest's effect for each place (port * 2 + slot - 1).
EFFECTS = [0x00000700, 0x021E0A00, 0x000A4300, 0x00143101] * 2
R_PORTS, R_RUMBLE = 32, 64
FN_CONTROLLER, FN_STORAGE_STATUS, FN_VIBRATION = 0x01000000, 0x0E000000, 0x00010000
EMPTY, CONTROLLER, CARD, PACK = 0, 1, 2, 3
SLOT_NAMES = {EMPTY: "empty", CONTROLLER: "controller", CARD: "vmu", PACK: "purupuru"}


def port_env():
    env = {}
    for letter, values in zip(LETTERS, PORT_TABLE):
        for name, value in zip(("DEVICE", "SLOT1", "SLOT2"), values):
            if value:
                env["MLV_MAPLE_PORT_%s_%s" % (letter, name)] = value
    return env


def port_devices():
    """(controller present, [slot 1 code, slot 2 code]) per port, by the
    variables' rules: defaults, lower case, the card in port A slot 1 only."""
    ports = []
    for p, (spec, s1, s2) in enumerate(PORT_TABLE):
        spec = (spec or ("auto" if p == 0 else "none")).lower()
        slots = []
        for s, value in enumerate((s1, s2)):
            value = (value or (("vmu", "purupuru")[s] if p == 0 else "empty")).lower()
            code = {"vmu": CARD, "purupuru": PACK, "rumble": PACK}.get(value, EMPTY)
            slots.append(EMPTY if code == CARD and (p, s) != (0, 0) else code)
        ports.append((spec not in ("none", "disabled"), slots))
    return ports


def header(code, sender, words):
    return code | sender << 16 | words << 24


def rumble_lines(letter, slot, effect):
    """The rumble trace of one effect under the default auto-stop, no host
    pad bound (nothing drives the motors)."""
    f, g, q, i = effect >> 8 & 7, effect >> 12 & 7, effect >> 16 & 0xFF, effect >> 24
    i = -i if effect & 0x8000 else (i if effect & 0x0800 else 0)
    duration = 19 * 250 + 250
    power = min(1.0, (f + g) / 7)
    if q and (not effect & 1 or i):
        d = abs(i) * max(f, g, 1) if i else 1
        duration = min(duration, d * 1000 // q)
    if power == 0:
        return []
    return ["[MAPLE RUMBLE] Port %s host=none has no compatible haptics backend" % letter,
            "[MAPLE RUMBLE] Port %s slot=%d effect=0x%x power=%g freq=%d duration=%dms" %
            (letter, slot, effect, power, q, duration)]


def four_port_expected():
    """The four-port round's result words (from word 32 on), its frames'
    trace lines with the rumble lines between them (numbers left out), and
    the port tree printed at creation."""
    words = [0] * 56
    lines = []
    tree = []
    packs = []
    for p, (present, slots) in enumerate(port_devices()):
        letter, base = LETTERS[p], p << 6
        bits = (1 if slots[0] else 0) | (2 if slots[1] else 0)
        main = base | 0x20
        tree.append("[Maple Tree] Port %s controller=%s slot1=%s slot2=%s host=none/%d" %
                    (letter, "yes" if present else "no", SLOT_NAMES[slots[0]], SLOT_NAMES[slots[1]], p))
        replies = [(header(5, main | bits, 0x1C), FN_CONTROLLER) if present else (header(0xFF, main, 0), 0xDEADBEEF)]
        for u, code in ((1, slots[0]), (2, slots[1])):
            fn = {CARD: FN_STORAGE_STATUS, PACK: FN_VIBRATION}.get(code)
            replies.append((header(5, base | u, 0x1C), fn) if fn else (header(0xFF, base | u, 0), 0xDEADBEEF))
            if code == PACK:
                packs.append((p, u))
        replies.append((header(8, main | bits, 3), FN_CONTROLLER) if present else (header(0xFF, main, 0), 0xDEADBEEF))
        for k, (h, w1) in enumerate(replies):
            words[4 * 2 * p + 2 * k], words[4 * 2 * p + 2 * k + 1] = h, w1
        device = "controller" if present else "empty"
        for unit, dev, cmd, dst, n in ((0, device, 1, main, 0), (1, SLOT_NAMES[slots[0]], 1, base | 1, 0),
                                       (2, SLOT_NAMES[slots[1]], 1, base | 2, 0), (0, device, 9, main, 1)):
            lines.append("port=%s unit=%d device=%s cmd=%d dst=0x%x src=0x0 words=%d" % (letter, unit, dev, cmd, dst, n))
    for p, u in packs:
        place, to, effect = p * 2 + u - 1, p << 6 | u, EFFECTS[p * 2 + u - 1]
        words[R_RUMBLE - R_PORTS + 3 * place:R_RUMBLE - R_PORTS + 3 * place + 3] = [
            header(7, to, 0), header(8, to, 2), effect]
        lines.append("port=%s unit=%d device=purupuru cmd=14 dst=0x%x src=0x0 words=2" % (LETTERS[p], u, to))
        lines += rumble_lines(LETTERS[p], u, effect)
        lines.append("port=%s unit=%d device=purupuru cmd=9 dst=0x%x src=0x0 words=1" % (LETTERS[p], u, to))
    return words, lines, tree, len(packs)


def peeked(out, address):
    m = re.search(r"^\[PEEK32\] 0x%X = 0x([0-9A-F]+)$" % address, out, re.M)
    return int(m.group(1), 16) if m else None


def run(prefix, hollisend, guest, par, drive, work, env, extra=()):
    return maple_road.run(prefix + maple_road.command(hollisend, guest, par, drive, extra), work, env)


def main(args):
    drive = ""
    if args and args[0] == "--wine":
        drive = "Z:"
        args = args[1:]
    hollisend, guest, plugins, work = args[:4]
    prefix = args[4:]
    os.makedirs(work, exist_ok=True)
    par = os.path.join(work, "maple_params.bin")
    maple_road.params(par, 0)
    par4 = os.path.join(work, "maple_params_four_ports.bin")
    maple_road.params(par4, 0, four_ports=1)
    four_peeks = ["--peek32=0x%08X" % (maple_road.RESULT + 4 * (R_PORTS + i)) for i in range(56)]
    empty = os.path.join(work, "no_plugins")
    os.makedirs(empty, exist_ok=True)

    def launch(name, plugin_dir, extra, params=par, peeks=()):
        system = os.path.join(work, name, "system")
        os.makedirs(system, exist_ok=True)
        card = os.path.join(system, "dreamcast_vmu_a1.bin")
        if os.path.exists(card):
            os.remove(card)
        env = dict(os.environ, MLV_SYSTEM_DATA_DIR=drive + system, MLV_PLUGIN_DIR=drive + plugin_dir, **extra)
        for k in [k for k in env if k.startswith("MLV_MAPLE_") and k not in extra]:
            del env[k]
        code, out, words = run(prefix, hollisend, guest, params, drive, work, env, peeks)
        words += [peeked(out, maple_road.RESULT + 4 * (R_PORTS + i)) for i in range(len(peeks))]
        with open(card, "rb") as f:
            data = f.read()
        print("[road] %s exit=%d words=%s" % (name, code, " ".join("%X" % (w or 0) for w in words)))
        return code, out, words, data

    ok = True
    b_code, b_out, b_words, b_card = launch("builtin", empty, {})
    p_code, p_out, p_words, p_card = launch("plugin", plugins, {"MLV_MAPLE_PORT_A_SLOT2": "empty"})
    t_code, t_out, t_words, t_card = launch("trace", plugins, dict(port_env(), MLV_MAPLE_TRACE="1"), par4, four_peeks)

    def need(cond, what):
        nonlocal ok
        print("[road] %s %s" % (what, "ok" if cond else "FAILED"))
        ok = ok and cond

    need(b_code == 0 and b_words == [GOOD, 0, 0xFFFFFFFF, 0, 0, 1, 0, 96], "built-in bus: every step held")
    need("[PLUGIN] loaded ABI2 kind=5 name=Maltavane Maple" not in b_out, "built-in run loaded no plug-in")
    need("[PLUGIN] loaded ABI2 kind=5 name=Maltavane Maple" in p_out, "the plug-in was loaded")
    need(p_code == 0 and p_words[0] == SCREEN_REFUSED and (p_words[1] or 0) & 0xFF == 0xFE,
         "plug-in: only the screen is refused, with 0xFE")
    need(p_words[2:] == b_words[2:], "the other result words are the same")
    # The runner prints its own bus's statistics only: the transfers are
    # counted by their interrupts.
    acks = [re.findall(r"ACK_A=(\d+)", o) for o in (b_out, p_out)]
    need("| dma-runs=103 |" in b_out and acks[0] == acks[1] == ["103"], "the same number of transfers")
    need(len(b_card) == 131072 and b_card == p_card, "byte-identical card files")
    frames = re.search(r"\| dma-frames=(\d+) \|", b_out)
    frames = int(frames.group(1)) if frames else -1
    # The plug-in's own statistics close its runs, and the built-in line is
    # not printed there.
    v2 = re.findall(r"^\[Maple V2\] private-state=yes present=yes host=none/0 dma=(\d+)/(\d+) vmu=A1/", p_out, re.M)
    need(v2 == [("103", str(frames))] and "[Maple] present=" not in p_out and "[Maple V2]" not in b_out,
         "the plug-in's statistics at exit, with the built-in bus's transfers and frames")
    want_words, want_lines, want_tree, packs = four_port_expected()
    traced = re.findall(r"^\[MAPLE TRACE #(\d+)\] (port=[A-D] unit=-?\d device=\w+ cmd=\d+ dst=0x[0-9a-f]+ "
                        r"src=0x[0-9a-f]+ words=\d+)$", t_out, re.M)
    extra = 16 + 2 * packs
    need([int(n) for n, _ in traced] == list(range(1, frames + extra + 1)), "the trace names every frame once, in order")
    t_v2 = re.findall(r"^\[Maple V2\] .* dma=(\d+)/(\d+) ", t_out, re.M)
    need(t_v2 == [(str(103 + 2), str(frames + extra))], "the four-port round's transfers counted by the plug-in")
    need(t_words[:8] == p_words and t_card == p_card, "tracing and the other ports change nothing port A answers")
    need(t_words[8:] == want_words, "four ports: every reply as the port table has it")
    maple_lines = [m.group(2) or m.group(3) for m in re.finditer(
        r"^(\[MAPLE TRACE #\d+\] (.*)|(\[MAPLE RUMBLE\] .*))$", t_out, re.M)]
    need(maple_lines[-len(want_lines):] == want_lines and
         not any(l.startswith("[MAPLE RUMBLE]") for l in maple_lines[:-len(want_lines)]),
         "four ports: the frames traced and the rumble of the effects sent")
    need([l for l in t_out.splitlines() if l.startswith("[Maple Tree]")] == want_tree, "the port tree at creation")
    if not ok:
        print(p_out)
        print(t_out)
    print("[road] ok" if ok else "[road] FAILED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
