#!/usr/bin/env bash
# The seed loop on a program that calls through function pointers: its
# module, translated from the entry alone, leaves the routines behind the
# pointers to the interpreter, which writes them to the seed file; translated
# again with that file, the program runs with no interpreted entry and the
# same results.
#   seed_loop.sh <source root> <build tree> <fnptr.bin> <work folder>
set -euo pipefail
root="$1" tree="$2" program="$3" work="$4"
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

build() {
  local name="$1" seeds="$2"
  cmake -S "$root/module/game" -B "$work/$name" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=gcc \
    -DCMAKE_CXX_COMPILER=g++ "-DMLV_BUILD_TREE=$tree" "-DMLV_GAME_IMAGE=$program" "-DMLV_GAME_SEEDS=$seeds" \
    "-DMLV_GAME_OUT=$work/$name/bin" -DMLV_GAME_PARTS=1 >"$work/$name.configure.out" 2>&1 ||
    { cat "$work/$name.configure.out"; fail "configure $name"; }
  cmake --build "$work/$name" -j3 >"$work/$name.build.out" 2>&1 || { cat "$work/$name.build.out"; fail "build $name"; }
}
run() {
  local name="$1"
  local args=(--commercial-boot --commercial-boot-stage=plain --direct-game-entry=0x8C010000)
  for i in 0 1 2 3 4 5 6; do args+=("--peek32=$((0x8C0F0000 + 4 * i))"); done
  (cd "$work" && MLV_EXTERNAL_RAW_IMAGE="$program" MLV_EXTERNAL_RAW_BASE=0x8C010000 \
    MLV_SH4_INTERP_SEEDS="$work/seeds.txt" "$work/$name/bin/hollisend" "${args[@]}") >"$work/$name.out" 2>&1 ||
    { cat "$work/$name.out"; fail "run $name"; }
}
pointers() { sed -n 's/^  \([0-9]*\) addresses reached only through pointers.*/\1/p' "$work/$1/mlv_game_module_gen/mlv_game_left.txt"; }
results() { grep '^\[PEEK32\]' "$work/$1.out" | tr -d '\r'; }

# The results, worked out here: square(7), triple(8), mix(9), count(10),
# rotl(11), the sum of mix(1..10), count(0x1234 * 3 + 11) + 13.
mix() { echo $(( ((($1 << 5) ^ ($1 >> 3)) ^ 0x5A5A5A5A) & 0xFFFFFFFF )); }
count() { local x=$1 n=0; while [ $x -ne 0 ]; do x=$(( x & (x - 1) )); n=$((n + 1)); done; echo $n; }
sum=0
for x in 1 2 3 4 5 6 7 8 9 10; do sum=$(( (sum + $(mix $x)) & 0xFFFFFFFF )); done
want=(49 24 "$(mix 9)" "$(count 10)" $(( (11 << 7) | (11 >> 25) )) $sum $(( $(count $((0x1234 * 3 + 11))) + 13 )))
expect_results() {
  local i=0 line
  for v in "${want[@]}"; do
    line="$(printf '[PEEK32] 0x%X = 0x%X' $((0x8C0F0000 + 4 * i)) "$v")"
    grep -qxF "$line" <(results "$1") || fail "$1: want $line; got: $(results "$1")"
    i=$((i + 1))
  done
}

build first ""
run first
expect_results first
grep -q '^\[MLV MODULE\]' "$work/first.out" && fail "the first module did not match its program"
grep -q '^\[MLV SH4-INTERP\] new entry ' "$work/first.out" || fail "nothing ran interpreted at first"
grep -q '^0x8C01' "$work/seeds.txt" || fail "no seed written: $(cat "$work/seeds.txt")"
cp "$work/seeds.txt" "$work/seeds.after-first.txt"

build second "$work/seeds.txt"
run second
expect_results second
grep -q '^\[MLV SH4-INTERP\]' "$work/second.out" && fail "the second run interpreted: $(grep 'SH4-INTERP' "$work/second.out")"
cmp -s "$work/seeds.txt" "$work/seeds.after-first.txt" || fail "the second run wrote seeds"
first=$(pointers first) second=$(pointers second)
[ -n "$first" ] && [ -n "$second" ] && [ "$second" -lt "$first" ] ||
  fail "the second translation does not leave fewer pointer-only addresses ($first, then $second)"
echo "seed loop: 1 passed, 0 failed"
