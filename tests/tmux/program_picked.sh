#!/bin/bash
# The file flashed is the file the user picked: a name checked and then
# cancelled leaves the image the panel names, and a name chosen from another
# folder's list is that folder's file, not the current folder's namesake.
# Arguments: <meridox> <source-dir> <binary-dir>
set -u
. "$(dirname "$0")/demo_lib.bash"

mkdir "$run/ROMS"
"$bin/mkrom" --revision "1.20" -o "$run/ROMS/R120.BIN" >/dev/null || fail "mkrom failed"
"$bin/mkrom" --revision "1.30" --seed 5 -o "$run/R120.BIN" >/dev/null || fail "mkrom failed"

flash() {  # FLASH, FLASH DOWNLOAD, the result box closed
  t send-keys -t m l
  wait_for "│ FLASH DOWNLOAD        │"
  t send-keys -t m f
  wait_for "DOWNLOAD COMPLETE !!" 40
  t send-keys -t m Escape
  wait_gone "DOWNLOAD COMPLETE !!"
}
open_dialog() {
  t send-keys -t m f
  wait_for "│ Dos CMD │"
  t send-keys -t m o
  wait_for "File Name:[*.BIN                ]"
}

start_pane CRW4816A.BIN
wait_for "DOWNLOAD FILE : CRW4816A.BIN [80000 Bytes]"

# A valid name typed and checked (Enter loads it), then Esc.
open_dialog
t send-keys -t m -l "R120.BIN"
t send-keys -t m Enter
wait_for "►   OK   ◄▄"
t send-keys -t m Escape
wait_gone "OPEN FILE"
expect "DOWNLOAD FILE : CRW4816A.BIN [80000 Bytes]" "New ROM Version : 1.10"
flash
cmp -s "$run/CRW4816A.BIN" "$run/pm.flash" || fail "a cancelled R120.BIN was flashed instead of CRW4816A.BIN"

# A folder's list: its R120.BIN (1.20), not the current folder's (1.30).
open_dialog
t send-keys -t m -l "ROMS/*.BIN"
t send-keys -t m Down
wait_for "File Name:[ROMS/R120.BIN        ]"
expect "│  R120.BIN           ↑" "Total   1 File(s)"
t send-keys -t m Enter
wait_for "►   OK   ◄▄"
t send-keys -t m Enter
wait_gone "OPEN FILE"
wait_for "DOWNLOAD FILE : ROMS/R120.BIN [80000 Bytes]"
expect "New ROM Version : 1.20"
flash
cmp -s "$run/ROMS/R120.BIN" "$run/pm.flash" || fail "the drive did not get ROMS/R120.BIN, the file picked from the list"

leave
echo "PASS: a cancelled name is not flashed; a listed name keeps its folder"
