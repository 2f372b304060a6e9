#!/usr/bin/env python3
"""The live output's road under Wine: the Windows hollisend plays the AICA
tone program through WinMM with the launcher's audio options and captures it
with --aica-wav. Wine's ALSA driver gets a device from an asoundrc in a test
folder named by XDG_CONFIG_HOME: ALSA's file plugin over the null device, in
WAV format. The file must hold the captured frames unchanged and in order,
with nothing but silence between them, and the run's output the live
output's statistics line.

  aica_wine_road.py HOLLISEND TONE_BIN WORK_DIR RUNNER_PREFIX...

Exits 0 and prints "[road] ok" when every check holds."""
import os
import shutil
import struct
import subprocess
import sys


def wav_frames(path):
    """The data chunk of a 16-bit stereo WAV as a list of (left, right)."""
    data = open(path, "rb").read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise SystemExit("[road] FAILED: %s is not a WAV file" % path)
    at = 12
    fmt = None
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        body = data[at + 8:]
        if tag == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif tag == b"data":
            # a file the plugin never finished may carry 0 or a huge length
            if size == 0 or size > len(body):
                size = len(body)
            body = body[:size - size % 4]
            return fmt, [struct.unpack("<hh", body[i:i + 4]) for i in range(0, len(body), 4)]
        at += 8 + size + (size & 1)
    raise SystemExit("[road] FAILED: no data chunk in %s" % path)


CHUNK_FRAMES = 512  # one 2048-byte chunk of the live output's ring


def overrun_count(stats_line):
    at = stats_line.find("audio-overruns=")
    if at < 0:
        return 0
    digits = stats_line[at + len("audio-overruns="):].split(" ")[0].strip()
    return int(digits) if digits.isdigit() else 0


def in_order_missing(got, want):
    """How many frames of want are missing from got when got is want with
    some frames left out and nothing else changed; None otherwise."""
    k = 0
    for f in got:
        while k < len(want) and want[k] != f:
            k += 1
        if k == len(want):
            return None
        k += 1
    return len(want) - len(got)


def main():
    hollisend, tone_bin, work = sys.argv[1:4]
    prefix = sys.argv[4:]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "alsa"))
    played = os.path.join(work, "played.wav")
    with open(os.path.join(work, "alsa", "asoundrc"), "w") as f:
        f.write('pcm.!default {\n  type file\n  slave.pcm "null"\n  file "%s"\n  format "wav"\n}\n' % played)
    env = dict(os.environ, XDG_CONFIG_HOME=work)
    args = prefix + [hollisend, "--commercial-boot", "--membin", "0x8C300000:Z:" + tone_bin,
                     "--direct-game-entry", "0x8C300000", "--aica-arm7", "--aica-play", "--device-clock-host",
                     "--aica-wav=capture.wav", "--aica-capture-ms=500",
                     "--mem32=0x8C3F0100:0x200", "--mem32=0x8C3F0104:0x0F04", "--mem32=0x8C3F0108:0x1000"]
    run = subprocess.run(args, cwd=work, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=240)
    out = run.stdout.decode(errors="replace")
    print(out)
    failures = []
    if run.returncode != 0:
        failures.append("exit code %d" % run.returncode)
    if "[Maltavane] AICA native capture complete." not in out:
        failures.append("no capture-complete line")
    stats = out.find("[AICA WinMM] chunks=")
    if stats < 0:
        failures.append("no live output statistics line")
    if failures:
        raise SystemExit("[road] FAILED: " + "; ".join(failures))

    _, captured = wav_frames(os.path.join(work, "capture.wav"))
    if not os.path.exists(played):
        raise SystemExit("[road] FAILED: the ALSA file plugin wrote nothing (no device for waveOut?)")
    fmt, heard = wav_frames(played)
    print("[road] captured %d frames, device file %d frames, format %s" % (len(captured), len(heard), fmt))
    if fmt is None or fmt[1] != 2 or fmt[2] != 44100 or fmt[5] != 16:
        raise SystemExit("[road] FAILED: device format %s" % (fmt,))
    if len(captured) != 22050:
        raise SystemExit("[road] FAILED: %d captured frames" % len(captured))
    want = [f for f in captured if f != (0, 0)]
    got = [f for f in heard if f != (0, 0)]
    overruns = overrun_count(out[stats:])
    if overruns and got != want:
        # A machine too busy to drain the ring drops its oldest chunks: the
        # device then holds the capture less those chunks, still in order.
        missing = in_order_missing(got, want)
        if missing is None:
            raise SystemExit("[road] FAILED: with %d overruns the device's frames are not the capture's in order"
                             % overruns)
        if missing > overruns * CHUNK_FRAMES:
            raise SystemExit("[road] FAILED: %d frames missing, more than %d overrun chunks hold"
                             % (missing, overruns))
        print("[road] ok: %d overruns on a busy machine dropped %d of %d sounding frames, the rest in order"
              % (overruns, missing, len(want)))
        return
    if got != want:
        first = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
        raise SystemExit("[road] FAILED: sounding frames differ from frame %d (device %d, capture %d)"
                         % (first, len(got), len(want)))
    print("[road] ok: %d sounding frames, in order, only silence between them" % len(want))


if __name__ == "__main__":
    main()
