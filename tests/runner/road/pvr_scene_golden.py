#!/usr/bin/env python3
"""The scene program's frame against its reviewed golden frame, compared by
ImageMagick: hollisend runs the program with --pvr-dump (natively, or under
Wine when a runner prefix is given), and `compare -metric AE` must count no
differing pixel. A failed run keeps the dump, a PNG of it and the diff image
in WORK_DIR.

  pvr_scene_golden.py HOLLISEND PROGRAM_BIN GOLDEN_PPM WORK_DIR [RUNNER_PREFIX...]

Extra runner options may follow "--" at the end (for example --pvr-mt).
Prints "[road] ok" when the frame matched."""
import os
import subprocess
import sys


def main():
    args = sys.argv[1:]
    extra = []
    if "--" in args:
        extra = args[args.index("--") + 1:]
        args = args[:args.index("--")]
    hollisend, program, golden, work = (os.path.abspath(a) for a in args[:4])
    prefix = args[4:]
    os.makedirs(work, exist_ok=True)
    # Under Wine the program sees the file system through its Z: drive.
    guest_path = (lambda p: "Z:" + p) if prefix else (lambda p: p)
    dump = os.path.join(work, "scene.ppm")
    diff = os.path.join(work, "scene-diff.png")
    for p in (dump, diff):
        if os.path.exists(p):
            os.remove(p)
    cmd = prefix + [hollisend, "--commercial-boot", "--membin", "0x8C300000:" + guest_path(program),
                    "--direct-game-entry", "0x8C300000", "--mem32", "0x8C3F0000:2", "--pvr-dump",
                    guest_path(dump)] + extra
    run = subprocess.run(cmd, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=240, check=False)
    out = run.stdout.decode(errors="replace")
    # What the Direct3D 11 renderer said (with --pvr-gpu): its lines, counted.
    gpu_lines = [line for line in out.splitlines() if line.startswith("[PVR GPU]")]
    if "--pvr-gpu" in extra:
        print("[road] gpu lines: %d" % len(gpu_lines))
        for line in gpu_lines:
            print(line)
    if run.returncode != 0 or not os.path.exists(dump):
        print(out)
        print("[road] FAILED: hollisend exited with %d%s" % (run.returncode, "" if os.path.exists(dump) else
                                                                  ", no dump"))
        return 1
    # compare prints the count of differing pixels on standard error; exit
    # 0 same, 1 different, 2 could not compare.
    cmp = subprocess.run(["compare", "-metric", "AE", golden, dump, diff], stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, timeout=120, check=False)
    metric = cmp.stderr.decode(errors="replace").strip()
    print("[road] compare -metric AE: %s" % metric)
    if cmp.returncode == 0 and metric == "0":
        os.remove(dump)
        if os.path.exists(diff):
            os.remove(diff)
        print("[road] ok")
        return 0
    subprocess.run(["convert", dump, os.path.join(work, "scene.png")], timeout=120, check=False)
    print("[road] FAILED: the frame differs from %s in %s pixels (kept: %s, %s)" % (golden, metric, dump, diff))
    return 1


if __name__ == "__main__":
    sys.exit(main())
