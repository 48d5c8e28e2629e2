#!/bin/bash
# meridox.exe under Wine: the file flashed is the file the user picked. A
# name typed and checked, then cancelled, leaves CRW4816A.BIN loaded; a name
# chosen from ROMS\*.BIN's list is ROMS\R120.BIN (1.20), not the current
# folder's R120.BIN (1.30).
# Arguments: <windows-build-dir> <source-dir> <linux-build-dir>
set -u
pane=w
. "$(dirname "$0")/wine_lib.bash"

mkdir "$run/ROMS"
"$bin/mkrom" --revision "1.20" -o "$run/ROMS/R120.BIN" >/dev/null || fail "mkrom failed"
"$bin/mkrom" --revision "1.30" --seed 5 -o "$run/R120.BIN" >/dev/null || fail "mkrom failed"

flash() {
  t send-keys -t w l
  wait_for "│ FLASH DOWNLOAD        │"
  t send-keys -t w f
  wait_for "DOWNLOAD COMPLETE !!" 60
  t send-keys -t w Escape
  wait_gone "DOWNLOAD COMPLETE !!"
}
open_dialog() {
  t send-keys -t w f
  wait_for "│ Dos CMD │"
  t send-keys -t w o
  wait_for "File Name:[*.BIN                ]"
}

start_wine w CRW4816A.BIN
wait_for "DOWNLOAD FILE : CRW4816A.BIN [80000 Bytes]" 60

open_dialog
t send-keys -t w -l "R120.BIN"
t send-keys -t w Enter
wait_for "►   OK   ◄▄"
t send-keys -t w Escape
wait_gone "OPEN FILE"
expect "DOWNLOAD FILE : CRW4816A.BIN [80000 Bytes]" "New ROM Version : 1.10"
flash
cmp -s "$run/CRW4816A.BIN" "$run/pm.flash" || fail "a cancelled R120.BIN was flashed instead of CRW4816A.BIN"

open_dialog
t send-keys -t w -l 'ROMS\*.BIN'
t send-keys -t w Down
wait_for 'File Name:[ROMS\R120.BIN        ]'
expect "Total   1 File(s)"
t send-keys -t w Enter
wait_for "►   OK   ◄▄"
t send-keys -t w Enter
wait_gone "OPEN FILE"
wait_for 'DOWNLOAD FILE : ROMS\R120.BIN [80000 Bytes]'
expect "New ROM Version : 1.20"
flash
cmp -s "$run/ROMS/R120.BIN" "$run/pm.flash" || fail "the drive did not get ROMS\\R120.BIN, the file picked from the list"

leave 30
# The history writes a backslash as its escape, \x5C.
grep -qF '| ROMS\x5CR120.BIN |' "$work/history.txt" || fail "the history does not name ROMS\\R120.BIN: $(cat "$work/history.txt" 2>&1)"
echo "PASS: meridox.exe flashes the file picked, under Wine"
