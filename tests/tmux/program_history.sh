#!/bin/bash
# The flash history of the real program on the demo PC: a download cut by
# SIGKILL while the drive is busy leaves its STARTED line, and the next start
# (--list, a run) names the drive before the banner while --history shows the
# attempt NOT FINISHED, until a later flash of that drive finishes (another
# PC's flash on a shared history does not count); across
# boots of the simulated PC a flash waits for the restart, is then CONFIRMED
# (or NOT TAKEN by a drive with takes=never), once, in --list and --history;
# a FIFO or a folder as MERIDOX_HISTORY gets one line, and the run flashes
# every drive.
# No terminal needed: tmux_lib (through demo_lib) gives the scratch folder.
# Arguments: <meridox> <source-dir> <binary-dir>
set -u
. "$(dirname "$0")/demo_lib.bash"

image=$run/CRW4816A.BIN
meridox_in_run() {  # machine history out meridox-arguments...: status in $status
  local machine=$1 history=$2 out=$3
  shift 3
  (cd "$run" && MERIDOX_MACHINE=$machine MERIDOX_HISTORY=$history timeout 60 "$meridox" "$@" \
     </dev/null >"$out" 2>&1)
  status=$?
}
show() { echo "--- $1:"; cat "$1"; }

# ---- SIGKILL while the first drive is busy with the image ----
sed 's/flash=pm.flash/flash=pm.flash busy=60000/' "$run/machine.txt" >"$work/busy.txt"
grep -q "busy=60000" "$work/busy.txt" || fail "the busy machine was not made"
history=$work/history
(cd "$run" && MERIDOX_MACHINE="$work/busy.txt" MERIDOX_HISTORY="$history" \
   sh -c 'echo $$ >"$0"; exec "$@"' "$work/pid" "$meridox" CRW4816A.BIN /RUN </dev/null >"$work/killed.txt" 2>&1) &
for ((i = 0; i < 300; ++i)); do
  grep -q ' | STARTED$' "$history" 2>/dev/null && break
  sleep 0.05
done
grep -q ' | STARTED$' "$history" 2>/dev/null || { show "$work/killed.txt"; fail "no STARTED line before the download"; }
# The image is sent at once; then the drive stays busy for a minute.
sleep 1
{ kill -KILL "$(cat "$work/pid")"; wait; } 2>/dev/null
[ "$(wc -l <"$history")" -eq 1 ] || { show "$history"; fail "more than the STARTED line after SIGKILL"; }

notice="The flash of CRW4816A.BIN into [Primary   Master] TALVERO CRW-4816A       1.00 started "
meridox_in_run "$run/machine.txt" "$history" "$work/list.txt" --list
[ $status -eq 0 ] || { show "$work/list.txt"; fail "--list: status $status"; }
head -n 1 "$work/list.txt" | grep -qF "$notice" || { show "$work/list.txt"; fail "--list: the unfinished flash is not named first"; }
grep -qF "and did not finish: that drive may need this file flashed again before it is used." "$work/list.txt" ||
  fail "--list: the notice does not say what it means"
[ "$(grep -c "did not finish" "$work/list.txt")" -eq 1 ] || fail "--list: the secondary master was never started, yet named"
meridox_in_run "$run/machine.txt" "$history" "$work/shown.txt" --history
[ $status -eq 0 ] && grep -q '| Primary   Master | simulated | .* | CRW4816A.BIN | 524288 bytes | sha256 [0-9a-f]\{64\} | new revision 1.10 | NOT FINISHED$' "$work/shown.txt" ||
  { show "$work/shown.txt"; fail "--history: the attempt is not shown NOT FINISHED (status $status)"; }

# One history, two PCs (a stick's): another PC's OK flash of its own
# Primary Master neither hides this PC's unfinished flash nor is told there.
# (Its flash files are its own, beside its description.)
mkdir "$work/other"
{ echo 'pc "OTHER PC 7"'; cat "$run/machine.txt"; } >"$work/other/machine.txt"
meridox_in_run "$work/other/machine.txt" "$history" "$work/other.out" CRW4816A.BIN /RUN
[ $status -eq 1 ] || { show "$work/other.out"; fail "the other PC's run: status $status"; }
grep -q "did not finish" "$work/other.out" && { show "$work/other.out"; fail "the other PC was told this PC's unfinished flash"; }
grep -q ' | pc OTHER PC 7 | .* | Primary   Master | .* | OK$' "$history" || { show "$history"; fail "no OK line of the other PC"; }
meridox_in_run "$run/machine.txt" "$history" "$work/list-shared.txt" --list
head -n 1 "$work/list-shared.txt" | grep -qF "$notice" ||
  { show "$work/list-shared.txt"; fail "another PC's OK flash hid this PC's unfinished one"; }

# A run that flashes the drive again: named before its banner too, then
# finished, and the next start says nothing.
rm -f "$run"/*.flash
meridox_in_run "$run/machine.txt" "$history" "$work/again.txt" CRW4816A.BIN /RUN
[ $status -eq 1 ] || { show "$work/again.txt"; fail "the second run: status $status"; }
head -n 1 "$work/again.txt" | grep -qF "$notice" || { show "$work/again.txt"; fail "the run does not name the unfinished flash first"; }
meridox_in_run "$run/machine.txt" "$history" "$work/list2.txt" --list
grep -q "did not finish" "$work/list2.txt" && { show "$work/list2.txt"; fail "the finished flash is still named"; }
# Each download: a STARTED line and its outcome line, with one attempt ID.
# (This PC's: the other PC's two flashes are its own.)
ours=$(grep -F ' | pc simulated | ' "$history")
[ "$(grep -c ' | STARTED$' <<<"$ours")" -eq 3 ] && [ "$(grep -c ' | OK$' <<<"$ours")" -eq 2 ] ||
  { show "$history"; fail "the history does not hold the three starts and two outcomes"; }
for id in $(grep ' | OK$' "$history" | sed 's/^.*| attempt \([^ ]*\) |.*/\1/'); do
  # (and the CONFIRMED line a later start adds, a new boot each run)
  [ "$(grep "| attempt $id |" "$history" | grep -vc ' | CONFIRMED$')" -eq 2 ] ||
    { show "$history"; fail "attempt $id is not a pair"; }
done

# ---- across boots: waiting for the restart, then CONFIRMED or NOT TAKEN ----
rm -f "$run"/*.flash "$run"/*.flash.boot
booted() {  # the demo PC in boot $1, the secondary master's new firmware never taking
  { echo "boot ID $1"; sed 's/flash=sm.flash/flash=sm.flash takes=never/' "$run/machine.txt"; } >"$work/boot.txt"
}
history=$work/boots
booted one
meridox_in_run "$work/boot.txt" "$history" "$work/b1.txt" CRW4816A.BIN /RUN
[ $status -eq 1 ] || { show "$work/b1.txt"; fail "boots: the flash, status $status"; }
meridox_in_run "$work/boot.txt" "$history" "$work/b1-list.txt" --list
for p in "Primary   Master" "Secondary Master"; do
  grep -q "^\[$p\] TALVERO CRW-4816A       1.00 TALVERO DRIVE .*  waiting for a restart$" "$work/b1-list.txt" &&
    grep -qF "[$p] TALVERO CRW-4816A: flashed 1.10 on " "$work/b1-list.txt" ||
    { show "$work/b1-list.txt"; fail "boots: $p does not wait for the restart in the same boot"; }
done
meridox_in_run "$work/boot.txt" "$history" "$work/b1-shown.txt" --history
[ "$(grep -c '| OK, waiting for a restart$' "$work/b1-shown.txt")" -eq 2 ] ||
  { show "$work/b1-shown.txt"; fail "boots: --history does not show both waiting"; }
booted two
meridox_in_run "$work/boot.txt" "$history" "$work/b2.txt" --list
grep -q "^\[Primary   Master\] TALVERO CRW-4816A       1.10 TALVERO DRIVE    simulated$" "$work/b2.txt" &&
  grep -qF "[Primary   Master] TALVERO CRW-4816A now runs 1.10, as flashed on " "$work/b2.txt" &&
  grep -q "^\[Secondary Master\] TALVERO CRW-4816A       1.00 TALVERO DRIVE .*  NOT TAKEN$" "$work/b2.txt" &&
  grep -qF "[Secondary Master] TALVERO CRW-4816A still runs 1.00 after a restart" "$work/b2.txt" ||
  { show "$work/b2.txt"; fail "boots: after the restart, not confirmed and not taken"; }
# The notices (not the drive list's own lines) within 79 columns.
grep -v ' TALVERO DRIVE \| NOT TALVERO ' "$work/b2.txt" | awk '{ if (length($0) > 79) exit 1 }' ||
  { show "$work/b2.txt"; fail "boots: a notice over 79 columns"; }
meridox_in_run "$work/boot.txt" "$history" "$work/b2-again.txt" --list
[ "$(grep -c ' | CONFIRMED$' "$history")" -eq 1 ] && [ "$(grep -c ' | NOT TAKEN$' "$history")" -eq 1 ] ||
  { show "$history"; fail "boots: not one CONFIRMED and one NOT TAKEN line"; }
grep -q "now runs\|still runs" "$work/b2-again.txt" && { show "$work/b2-again.txt"; fail "boots: said twice"; }
grep -q "^\[Secondary Master\] .*  NOT TAKEN$" "$work/b2-again.txt" || fail "boots: NOT TAKEN is forgotten"
meridox_in_run "$work/boot.txt" "$history" "$work/b2-shown.txt" --history
grep -q '| Primary   Master | .* | OK, confirmed$' "$work/b2-shown.txt" &&
  grep -q '| Secondary Master | .* | OK, NOT TAKEN$' "$work/b2-shown.txt" &&
  ! grep -q 'CONFIRMED$\|NOT TAKEN$' <(grep -v 'OK, NOT TAKEN$' "$work/b2-shown.txt") ||
  { show "$work/b2-shown.txt"; fail "boots: --history does not show confirmed and not taken"; }

# ---- a FIFO and a folder as MERIDOX_HISTORY ----
mkfifo "$work/fifo"
mkdir "$work/folder"
for path in "$work/fifo" "$work/folder"; do
  rm -f "$run"/*.flash
  start=$(date +%s%N)
  meridox_in_run "$run/machine.txt" "$path" "$work/odd.txt" CRW4816A.BIN /RUN
  echo "history $(basename "$path"): the run took $(( ($(date +%s%N) - start) / 1000000 )) ms"
  [ $status -eq 1 ] || { show "$work/odd.txt"; fail "$path: status $status"; }
  for f in pm.flash sm.flash; do cmp -s "$image" "$run/$f" || fail "$path: $f does not hold the image"; done
  [ "$(grep -c "Flash history" "$work/odd.txt")" -eq 1 ] &&
    grep -qF "Flash history not kept ($path is not a regular file)." "$work/odd.txt" ||
    { show "$work/odd.txt"; fail "$path: not the one line about the history"; }
  meridox_in_run "$run/machine.txt" "$path" "$work/odd-shown.txt" --history
  [ $status -eq 3 ] && grep -qF "$path is not a regular file" "$work/odd-shown.txt" ||
    { show "$work/odd-shown.txt"; fail "$path: --history status $status"; }
done
echo "PASS"
