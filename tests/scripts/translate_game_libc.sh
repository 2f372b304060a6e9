#!/usr/bin/env bash
# A game-sized translation through the player's command: the text of Debian's
# SH-4 C library (libc6-sh4-cross, about 1.1 MB of code) placed at 0x8C010000,
# every function symbol an entry, translated and compiled whole by
# scripts/translate-game --program. It writes the figures (time, the peak
# memory of one compiler, C++ and module size per guest instruction) to
# <work>/figures.txt and prints them.
#   translate_game_libc.sh <source root> <build tree> <work folder> [jobs]
set -euo pipefail
root="$1" tree="$2" work="$3" jobs="${4:-}"
fail() { echo "FAIL: $*" >&2; exit 1; }
libc=/usr/sh4-linux-gnu/lib/libc.so.6
[ -f "$libc" ] || { echo "SKIP: no $libc (Debian package libc6-sh4-cross)"; exit 77; }
for t in sh4-linux-gnu-objcopy sh4-linux-gnu-readelf sh4-linux-gnu-nm python3; do
  command -v "$t" >/dev/null || { echo "SKIP: no $t"; exit 77; }
done
rm -rf "$work"
mkdir -p "$work"

# The text section as a raw program, and its function symbols as seeds.
sh4-linux-gnu-objcopy -O binary -j .text "$libc" "$work/libc-text.bin"
vma="$(sh4-linux-gnu-readelf -S -W "$libc" | awk '$2 == ".text" {print $4}')"
[ -n "$vma" ] || fail "no .text in $libc"
sh4-linux-gnu-nm -D --defined-only "$libc" | python3 -c '
import sys
vma, size = int(sys.argv[1], 16), int(sys.argv[2])
seen = set()
for line in sys.stdin:
    f = line.split()
    if len(f) >= 3 and f[1] in "TtWw":
        a = int(f[0], 16)
        if vma <= a < vma + size and a % 2 == 0:
            seen.add(a - vma + 0x8C010000)
for a in sorted(seen):
    print("0x%08X" % a)' "$vma" "$(stat -c %s "$work/libc-text.bin")" >"$work/entries.txt"
entries=$(wc -l <"$work/entries.txt")
[ "$entries" -gt 1000 ] || fail "only $entries function symbols found"

# Every compiler of the module runs under /usr/bin/time for its peak memory.
launcher="$work/measure-compiler"
cat >"$launcher" <<LAUNCH
#!/bin/sh
exec /usr/bin/time -f "%M %e" -a -o "$work/compilers.txt" "\$@"
LAUNCH
chmod +x "$launcher"
[ -x /usr/bin/time ] || { echo "SKIP: no /usr/bin/time (Debian package time)"; exit 77; }

args=(--program "$work/libc-text.bin" --seeds "$work/entries.txt" --build-dir "$tree" --out "$work/game")
[ -z "$jobs" ] || args+=(--jobs "$jobs")
start=$(date +%s)
CMAKE_CXX_COMPILER_LAUNCHER="$launcher" CMAKE_C_COMPILER_LAUNCHER="" "$root/scripts/translate-game" "${args[@]}" \
  2>&1 | tee "$work/translate.out" || fail "translate-game failed"
[ "${PIPESTATUS[0]}" -eq 0 ] || fail "translate-game failed"
end=$(date +%s)

module="$(ls "$work/game/native/"*mlv_game_module* | head -n 1)"
[ -s "$module" ] || fail "no module"
grep -q "left to the interpreter" "$work/translate.out" || fail "no summary of what is left to the interpreter"
grep -q '\[[0-9]*/[0-9]*\] compiled mlv_game_part' "$work/translate.out" || fail "no build progress shown"
gen="$work/game/build-native/mlv_game_module_gen"
# the translation's own time, from the build's log of each step (milliseconds)
translate_ms="$(awk -F'\t' '$4 ~ /mlv_game_module_gen\/stamp$/ {print $2 - $1}' "$work/game/build-native/.ninja_log" | tail -n 1)"
cpp_bytes=$(cat "$gen"/*.cpp "$gen"/*.h | wc -c)
insns=$(cat "$gen"/mlv_game_part*.cpp | grep -oE '^  // 8C[0-9A-F]{6}: ' | sort -u | wc -l)
[ "$insns" -gt 100000 ] || fail "only $insns guest instructions translated"
peak_kb=$(awk '{ if ($1 > m) m = $1 } END { print m }' "$work/compilers.txt")
compiles=$(wc -l <"$work/compilers.txt")
module_bytes=$(stat -c %s "$module")
{
  echo "libc text: $(stat -c %s "$work/libc-text.bin") bytes, $entries entries, $insns guest instructions translated"
  echo "translation: ${translate_ms:-?} ms"
  echo "whole command: $((end - start)) s with ${jobs:-default} jobs, $compiles compiles"
  echo "peak compiler memory: $((peak_kb / 1024)) MB"
  echo "C++: $cpp_bytes bytes, $((cpp_bytes / insns)) bytes per guest instruction"
  echo "module: $module_bytes bytes, $((module_bytes / insns)) bytes per guest instruction"
  sort -rn "$work/compilers.txt" | head -n 3 | awk '{ printf "largest compilers: %d MB, %s s\n", $1 / 1024, $2 }'
} | tee "$work/figures.txt"
echo "translate-game on the SH-4 C library: 1 passed, 0 failed"
