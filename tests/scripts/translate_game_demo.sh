#!/usr/bin/env bash
# scripts/translate-game on the demo disc: the module it builds runs the demo
# with the output the tree's own runner gives (the demo's lines and the
# report) and the demo's frames, and the module names the program it was
# made from.
#   translate_game_demo.sh <source root> <build tree> <demo disc> <work folder>
set -euo pipefail
root="$1" tree="$2" disc="$3" work="$4"
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

"$root/scripts/translate-game" "$disc" --build-dir "$tree" --out "$work/game" >"$work/translate.out" 2>&1 ||
  { cat "$work/translate.out"; fail "translate-game exited non-zero"; }
cache="$work/game/cache"
runner="$work/game/native/hollisend"
[ -x "$runner" ] || fail "no runner beside the module"
ls "$work/game/native/"*mlv_game_module* >/dev/null 2>&1 || fail "no module beside the runner"
grep -q "left to the interpreter" "$work/translate.out" || fail "no summary of what is left to the interpreter"

# The launcher's arguments and environment, for both runners; they share the
# system data (the flash file holds the console id the demo prints).
run() {
  local exe="$1" home="$2"
  shift 2
  mkdir -p "$home"
  (cd "$home" &&
    MLV_EXTERNAL_RAW_IMAGE="$cache/BOOTSTRAP.BIN" MLV_EXTERNAL_RAW_BASE=0x8C008000 MLV_SYSTEM_DATA_DIR="$work/system" \
    MLV_PLUGIN_DIR="$home/plugins" MLV_SH4_INTERP_SEEDS="$home/seeds.txt" \
    "$exe" --commercial-boot --commercial-boot-stage=plain "--disc-map=$cache/disc.map" --pvr-window --pvr-frame-sync \
      --fast-dispatch --direct-dispatch --sh4-tick-batch=256 --maple-host-input --aica-arm7 --diag-heartbeat-ms=1000 \
      --pvr-gpu --pvr-render-done-scheduled --pvr-mt --aica-arm7-slice=128 --aica-arm7-boot=32768 --aica-play \
      --device-clock-host --device-clock-host-max-catchup=4096 "$@") >"$home/out.txt" 2>&1
}
run "$tree/bin/hollisend" "$work/today" || fail "today's runner failed: $(cat "$work/today/out.txt")"
# the demo counts its runs on the memory card: the second run starts from the same card
rm -f "$work/system/dreamcast_vmu_a1.bin"
run "$runner" "$work/translated" "--pvr-dump=$work/translated/frame_%u.ppm" --pvr-dump-frames=1,24 ||
  fail "the new module's runner failed: $(cat "$work/translated/out.txt")"
keep() { grep -E '^\[DEMO\] |^\[Maltavane\] returned to host' "$1" | tr -d '\r'; }
keep "$work/today/out.txt" >"$work/today.lines"
keep "$work/translated/out.txt" >"$work/translated.lines"
[ "$(grep -c '^\[DEMO\] ' "$work/today.lines")" -ge 9 ] || fail "today's run printed too few demo lines"
diff -u "$work/today.lines" "$work/translated.lines" || fail "the demo's output differs"
grep -q '^\[MLV MODULE\]' "$work/today/out.txt" && fail "the built-in module did not match the demo"
# the program ran translated, and its module matched it
grep -q '^\[MLV MODULE\]' "$work/translated/out.txt" && fail "the module did not match its own disc"
grep -q 'new entry 0x8C010000 ' "$work/translated/out.txt" && fail "the program's entry ran interpreted"
# the module made without seeds leaves parts of the program to the interpreter:
# the frames are the demo's all the same (the controller rests)
for n in 1 24; do
  cmp -s "$work/translated/frame_$n.ppm" "$root/tests/demo/golden/demo_frame_$n.ppm" ||
    fail "frame $n of the translated run differs from tests/demo/golden/demo_frame_$n.ppm"
done

# A module made from this disc on another program at the same address: the
# run goes on interpreted, with that program's output.
printf '\x05\xE0\xFF\xE1\x2A\x41\x0B\x00\x09\x00' >"$work/other.bin"  # mov #5,r0; mov #-1,r1; lds r1,pr; rts; nop
mkdir -p "$work/other"
(cd "$work/other" && "$runner" --commercial-boot --membin "0x8C010000:$work/other.bin" --direct-game-entry 0x8C010000) \
  >"$work/other/out.txt" 2>&1 || fail "the other program's run failed: $(cat "$work/other/out.txt")"
[ "$(grep -c '^\[MLV MODULE\] the game module does not match the program at 0x8C010000' "$work/other/out.txt")" = 1 ] ||
  fail "no single mismatch line: $(cat "$work/other/out.txt")"
grep -q 'returned to host | R0=5 |' "$work/other/out.txt" || fail "the other program's result: $(cat "$work/other/out.txt")"
echo "translate-game on the demo disc: 1 passed, 0 failed"
