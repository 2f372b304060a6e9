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
A third run with MLV_MAPLE_TRACE=1 must trace every frame once, in order.
--wine names the files through Wine's Z: drive. Exits 0 when all held."""
import os
import re
import sys

# The built-in road's runner command and result reading.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "runner", "road"))
import maple_road  # noqa: E402

GOOD = maple_road.GOOD
SCREEN_REFUSED = 0xBAD00C01  # step 12, check 1: the screen's write


def run(prefix, hollisend, guest, par, drive, work, env):
    return maple_road.run(prefix + maple_road.command(hollisend, guest, par, drive), work, env)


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
    empty = os.path.join(work, "no_plugins")
    os.makedirs(empty, exist_ok=True)

    def launch(name, plugin_dir, extra):
        system = os.path.join(work, name, "system")
        os.makedirs(system, exist_ok=True)
        card = os.path.join(system, "dreamcast_vmu_a1.bin")
        if os.path.exists(card):
            os.remove(card)
        env = dict(os.environ, MLV_SYSTEM_DATA_DIR=drive + system, MLV_PLUGIN_DIR=drive + plugin_dir, **extra)
        for k in [k for k in env if k.startswith("MLV_MAPLE_") and k not in extra]:
            del env[k]
        code, out, words = run(prefix, hollisend, guest, par, drive, work, env)
        with open(card, "rb") as f:
            data = f.read()
        print("[road] %s exit=%d words=%s" % (name, code, " ".join("%X" % (w or 0) for w in words)))
        return code, out, words, data

    ok = True
    b_code, b_out, b_words, b_card = launch("builtin", empty, {})
    p_code, p_out, p_words, p_card = launch("plugin", plugins, {"MLV_MAPLE_PORT_A_SLOT2": "empty"})
    t_code, t_out, t_words, t_card = launch("trace", plugins, {"MLV_MAPLE_PORT_A_SLOT2": "empty", "MLV_MAPLE_TRACE": "1"})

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
    traced = re.findall(r"^\[MAPLE TRACE #(\d+)\] port=[A-D] unit=-?\d device=\w+ cmd=\d+ dst=0x[0-9a-f]+ "
                        r"src=0x[0-9a-f]+ words=\d+$", t_out, re.M)
    need(frames is not None and [int(n) for n in traced] == list(range(1, int(frames.group(1)) + 1)),
         "the trace names every frame once, in order")
    need(t_words == p_words and t_card == p_card, "tracing changes nothing the guest sees")
    if not ok:
        print(p_out)
    print("[road] ok" if ok else "[road] FAILED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
