#!/bin/bash
# How an unattended run ends, on a terminal (tmux) and with stdout a file: a
# refused download, a drive that stops answering, no drive of the file's
# model, a file that is not there, every drive flashed. Each run ends with
# its per-drive lines, its closing line and its exit status.
# Arguments: <meridox> <source-dir> <binary-dir>
set -u
. "$(dirname "$0")/demo_lib.bash"

# Two drives of the demo's model at the given positions, the first with a fault.
two_drives() {  # file first-position second-position fault
  cat >"$1" <<DESC
$2 cdrw vendor="TALVERO " product="CRW-4816A       " revision="1.00" flash=a.flash busy=100 fault=$4
$3 cdrw vendor="TALVERO " product="CRW-4816A       " revision="1.00" flash=b.flash busy=100
DESC
}
two_drives "$work/refuse.txt" primary-master primary-slave refuse
two_drives "$work/silent.txt" primary-master secondary-master silent
two_drives "$work/good.txt" primary-master secondary-slave none
model="TALVERO CRW-4816A       1.00"

# Each case: name, machine, arguments, status, then the lines after the
# selected-drive line (extended regular expressions, whole lines).
check_case() {  # name machine status args lines...
  local name=$1 desc=$2 status=$3 args=$4
  shift 4
  local expected=("$@") how got i

  for how in terminal file; do
    rm -f "$run"/*.flash "$work"/*.flash "$work/out.txt"
    if [ $how = terminal ]; then
      machine=$desc start_pane $args
      wait_for "EXIT=" 40
      [ "$(t display -p -t m '#{alternate_on}')" = 0 ] || fail "$name: the pane is still on the alternate screen"
      # -J: a failure line is longer than the 80 columns and wraps.
      got=$(t capture-pane -p -J -t m | sed -n '/^SELECT DRIVE/,/^EXIT=/p' | sed '1d;$d' | grep -v '^ *$')
      expected_status="EXIT=$status"
      screen | grep -qx "$expected_status" || fail "$name on a terminal: not $expected_status"
      t kill-server
    else
      (cd "$run" && MERIDOX_MACHINE="$desc" timeout 60 "$meridox" $args </dev/null >"$work/out.txt" 2>&1)
      got_status=$?
      [ $got_status -eq "$status" ] || { cat "$work/out.txt"; fail "$name into a file: status $got_status, expected $status"; }
      got=$(tr -d '\r' <"$work/out.txt" | sed -n '/^SELECT DRIVE/,$p' | sed '1d' | grep -v '^ *$')
    fi
    mapfile -t lines <<<"$got"
    [ ${#lines[@]} -eq ${#expected[@]} ] ||
      { printf '%s\n' "$got"; fail "$name ($how): ${#lines[@]} lines after the report, expected ${#expected[@]}"; }
    for ((i = 0; i < ${#expected[@]}; ++i)); do
      [[ "${lines[i]}" =~ ^${expected[i]}$ ]] ||
        { printf '%s\n' "$got"; fail "$name ($how): line $((i + 1)) is '${lines[i]}', expected /${expected[i]}/"; }
    done
  done
}

esc() { printf '%s' "$1" | sed 's/[]!.()*+?[]/\\&/g'; }

check_case "refused download" "$work/refuse.txt" 2 "CRW4816A.BIN /RUN" \
  "$(esc "[Primary   Master] $model FAIL or FLASH-ROM Not Support [51]")\[[0-9A-F]{2}\]" \
  "$(esc "[Primary   Slave ] $model SKIPPED, ROM FILE NOT OPENED !!")" \
  "$(esc "DOWNLOAD FAIL !! 2 OF 2 DRIVE(S) NOT FLASHED")" \
  "$(esc "[Primary   Master] $model: nothing was sent, it still")" \
  "$(esc "  runs its old firmware: it is safe to restart the PC or to flash it again.")"
check_case "drive that stops answering" "$work/silent.txt" 2 "CRW4816A.BIN /RUN" \
  "$(esc "[Primary   Master] $model FAIL or FLASH-ROM Not Support [FF][FF]")" \
  "$(esc "[Secondary Master] $model OK")" \
  "$(esc "DOWNLOAD FAIL !! 1 OF 2 DRIVE(S) NOT FLASHED")" \
  "$(esc "[Primary   Master] $model: nothing was sent, it still")" \
  "$(esc "  runs its old firmware: it is safe to restart the PC or to flash it again.")"
cmp -s "$run/CRW4816A.BIN" "$work/b.flash" || fail "the drive after the silent one was not flashed"
check_case "no drive of the model" "$run/machine.txt" 3 "OTHER.BIN /RUN" \
  "$(esc "DIFFERENT MODEL !! [OTHER.BIN]")" \
  "$(esc "NOTHING FLASHED !! NO DRIVE OF THIS MODEL")"
check_case "file not there" "$run/machine.txt" 3 "NOPE.BIN /RUN" \
  "$(esc "FILE OPEN ERROR !! [NOPE.BIN]")" \
  "$(esc "NOTHING FLASHED !! ROM FILE NOT LOADED")"
check_case "every drive flashed" "$work/good.txt" 1 "CRW4816A.BIN /RUN" \
  "$(esc "[Primary   Master] $model OK")" \
  "$(esc "[Secondary Slave ] $model OK")" \
  "$(esc "DOWNLOAD OK !! RESET YOUR PC !!")"
for f in a.flash b.flash; do cmp -s "$run/CRW4816A.BIN" "$work/$f" || fail "every drive flashed: $f does not hold the image"; done

# Usage and version on standard output, status 0, whatever the machine.
for form in --help -h '/?'; do
  out=$(MERIDOX_MACHINE=/nonexistent "$meridox" "$form" 2>&1)
  [ $? -eq 0 ] || fail "$form: status not 0"
  [[ "$out" == "Usage: meridox"* && "$out" == *"Exit status"* ]] || fail "$form: no usage: $out"
done
out=$("$meridox" --version </dev/null)
[ $? -eq 0 ] && [ "$(printf '%s\n' "$out" | head -1)" = "MERIDOX O1.00" ] && [[ "$out" == *'"TALVERO "'* ]] ||
  fail "--version: $out"

echo "PASS: unattended outcomes on a terminal and into a file, usage and version"
