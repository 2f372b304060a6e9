#!/usr/bin/env bash
# The diagnostics on a real run of a guest program: heartbeat lines every
# 100 ms on the console and in the session log, showing the program's PC;
# the performance report at the end of the run and after a failure; and on
# a host without windows, the one line saying there is no status window.
#
#   diag_road.sh HOLLISEND PROGRAM_BIN WORK_DIR
set -u
hollisend=$(realpath "$1")
program=$(realpath "$2")
work=$3
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1
fail=0
problem() {
  echo "[road] FAILED: $*"
  fail=1
}
base=(--commercial-boot --membin "0x8C300000:$program" --direct-game-entry 0x8C300000)

# A run long enough for a few lines: its frames end it whatever the host's
# speed. While the session log is open the runner sends both streams to the
# console's standard output and into the log.
start=$(date +%s%N)
"$hollisend" "${base[@]}" --mem32 0x8C3F0000:300 --diag-heartbeat-ms=100 --perf-profile --perf-sample-stride=64 \
  >out.txt 2>&1
rc=$?
ms=$((($(date +%s%N) - start) / 1000000))
[ $rc -eq 0 ] || problem "exit code $rc"
lines=$(grep -c '^\[MLV heartbeat #' out.txt)
pc_lines=$(grep -cE '^\[MLV heartbeat #[0-9]+\] guest-pc=0x8C3[0-9A-F]{5} \| arm7-pc=0x[0-9A-F]{8} \| ' out.txt)
echo "[road] run of ${ms} ms: $lines heartbeat lines, $pc_lines of them in the program"
[ "$lines" -ge 2 ] || problem "fewer than two heartbeat lines"
[ "$pc_lines" -ge 1 ] || problem "no heartbeat line with the program's PC"
[ "$lines" -le $((ms / 100 + 1)) ] || problem "more lines than 100 ms intervals"
log=$(sed -n 's/^\[MLV LOG\] session-log=//p' out.txt | tr -d '\r')
if [ -z "$log" ] || [ ! -f "$log" ]; then
  problem "no session log"
else
  grep '^\[MLV heartbeat #' out.txt >console_lines.txt
  grep '^\[MLV heartbeat #' "$log" >log_lines.txt
  cmp -s console_lines.txt log_lines.txt || problem "the session log's heartbeat lines differ from the console's"
  grep -q '^\[MLV PERF\] wall-ms=' "$log" || problem "no report in the session log"
fi
report_at=$(grep -n '^\[MLV PERF\] wall-ms=[0-9]* | stride=64 | samples=[1-9]' out.txt | cut -d: -f1)
end_at=$(grep -n '^\[Maltavane\] returned to host' out.txt | cut -d: -f1)
if [ -z "$report_at" ] || [ -z "$end_at" ] || [ "$report_at" -le "$end_at" ]; then
  problem "no report at the end of the run"
fi
grep -q '^\[MLV PERF BUDGET\] component-ms/frame | tick=' out.txt || problem "no budget line"
grep -q '^\[MLV PERF HOTPC\] 0x8C3' out.txt || problem "no hot PC in the program"

# A failing run: the packet limit ends it with an error; the report still comes.
"$hollisend" "${base[@]}" --mem32 0x8C3F0000:50 --pvr-stop-after-packets=20 --perf-profile >fail_out.txt 2>&1
rc=$?
[ $rc -eq 2 ] || problem "failing run: exit code $rc, not 2"
grep -q '^\[Maltavane ERROR\] PVR probe packet limit reached' fail_out.txt || problem "failing run: no error line"
grep -q '^\[MLV PERF\] wall-ms=[0-9]* | stride=67 | ' fail_out.txt || problem "failing run: no report"
grep -q '^\[MLV PERF BUDGET\] ' fail_out.txt || problem "failing run: no budget line"

# No status window on this host: one line says so and the run goes on.
"$hollisend" "${base[@]}" --mem32 0x8C3F0000:5 --host-window >window_out.txt 2>&1
rc=$?
[ $rc -eq 0 ] || problem "status window run: exit code $rc"
[ "$(grep -c '^\[Maltavane\] This host has no status window (' window_out.txt)" -eq 1 ] ||
  problem "status window run: not one line saying there is no status window"
grep -q '^\[Maltavane\] returned to host' window_out.txt || problem "status window run: the run did not go on"

if [ $fail -ne 0 ]; then
  tail -c 3000 out.txt; echo; tail -c 2000 fail_out.txt
  exit 1
fi
echo "[road] ok"
