#!/bin/bash
# The interactive road on the demo PC in tmux (80x25): File, Open, pick the
# image from the list, OK; look through it with Dump DATA Buffer; FLASH
# DOWNLOAD to the first drive; Change Drive to the second one, which forgets
# the image; load it again and flash the second drive; leave.
# Arguments: <meridox> <source-dir> <binary-dir>
set -u
. "$(dirname "$0")/demo_lib.bash"

image=$run/CRW4816A.BIN
# The name field's row: the list shows its entry in 0x70 (black on grey),
# the confirmation the chosen name in 0x0F (white on black).
field_list="${E}[38;2;0;0;0m${E}[48;2;170;170;170mCRW4816A.BIN"
field_typed="File Name:[${E}[48;2;0;0;0mCRW4816A.BIN         ${E}["
await_confirmation() {
  local i
  for ((i = 0; i < 200; ++i)); do
    coloured | sed -n 8p | grep -qF "$field_typed" && return 0
    sleep 0.05
  done
  fail "Enter in the list did not move to the confirmation with CRW4816A.BIN: $(coloured | sed -n 8p | cat -v)"
}
open_file() {  # File, Open, the first list entry (CRW4816A.BIN), OK
  t send-keys -t m f
  wait_for "│ Dos CMD │"
  t send-keys -t m o
  wait_for "File Name:[*.BIN                ]"
  t send-keys -t m Down
  wait_for "File Name:[CRW4816A.BIN         ]"
  t send-keys -t m Enter
  await_confirmation
  t send-keys -t m Enter
  wait_gone "OPEN FILE"
}
flash() {  # FLASH, FLASH DOWNLOAD: Wait, then OK and the result box
  t send-keys -t m l
  wait_for "│ FLASH DOWNLOAD        │"
  t send-keys -t m f
  wait_for "DOWNLOAD .. Wait"
  wait_for "DOWNLOAD COMPLETE !!" 40
  expect "║           DOWNLOAD .. OK   " "RESET YOUR PC !!"
  screen | grep -qF "DOWNLOAD .. Wait" && fail "'Wait' still shows after the download"
  # Only Esc closes the box: an x first must not (else Esc would ask to exit).
  t send-keys -t m x Escape
  wait_gone "DOWNLOAD COMPLETE !!"
  wait_for "│┌────────────────────────── FLASH DOWNLOAD INFO. ──"
  expect "│           DOWNLOAD .. OK   " "FLASH DOWNLOAD Menu of MERIDOX"
  screen | grep -qF "Exit MERIDOX Program" && fail "a key other than Esc closed the result box"
}

start_pane
wait_for "File Menu of MERIDOX"
expect "DOWNLOAD FILE : FILE NOT OPENED" "Total Bytes :     0(00000h) Bytes"

# ---- the file dialog ----
t send-keys -t m f
wait_for "│ Dos CMD │"
t send-keys -t m o
wait_for "OPEN FILE"
expect "File Name:[*.BIN                ]" "│  CRW4816A.BIN       ↑" "│  OTHER.BIN          █" \
       "Total   2 File(s)" "►   OK   ◄▄           Cancel  ▄" "Open ROM Files (*.BIN)"
for other in CRW2410B.OBJ machine.txt; do
  screen | grep -qF "$other" && fail "the dialog lists $other"
done
# Down from the name field goes into the list, whose entry shows in the field.
t send-keys -t m Down
wait_for "File Name:[CRW4816A.BIN         ]"
coloured | sed -n 8p | grep -qF "$field_list" || fail "the highlighted name is not shown in 0x70"
t send-keys -t m Down
wait_for "File Name:[OTHER.BIN            ]"
t send-keys -t m Up
wait_for "File Name:[CRW4816A.BIN         ]"
t send-keys -t m Enter
await_confirmation
t send-keys -t m Enter
wait_gone "OPEN FILE"
wait_for "Total Bytes : 524288(80000h) Bytes"
expect "DOWNLOAD FILE : CRW4816A.BIN [80000 Bytes]" "New ROM Version : 1.10" "Present ROM Version : 1.00" \
       "││$(file_row "$image" 0)" "││$(file_row "$image" 96)" "File Menu of MERIDOX"

# ---- the data buffer viewer ----
t send-keys -t m l
wait_for "│ Dump DATA Buffer      │"
t send-keys -t m d
wait_for "Up/Down/PgUp/PgDn=Scroll"
expect "│ ESC=Main Menu" "╔════════════════════════════ ROM DATA BUFFER ═" \
       "Total Bytes : 524288(80000h) Bytes    Current Address :     0(0000h)" \
       "║$(file_row "$image" 0)"
t send-keys -t m Down
wait_for "Current Address :     16(00010h)"
t send-keys -t m PageDown
wait_for "Current Address :     96(00060h)"
expect "║$(file_row "$image" 80)" "║$(file_row "$image" 176)"
t send-keys -t m Escape
wait_gone "Current Address"
wait_for "FLASH DOWNLOAD Menu of MERIDOX"
expect "┌──────────────────────────── ROM DATA BUFFER ─"

# ---- download to the first drive ----
flash
cmp -s "$image" "$run/pm.flash" || fail "pm.flash does not hold the image after the download"
if [ -e "$run/sm.flash" ] && cmp -s "$image" "$run/sm.flash"; then fail "the second drive was flashed too"; fi

# ---- Change Drive ----
t send-keys -t m o
wait_for "│ Change Drive  │"
t send-keys -t m c
wait_for "INPUT DRIVE NUMBER [ ]"
# The flashed drive runs its new firmware from the PC's next boot.
expect "═ Change Drive ═" "Found 3 Drive(s)" \
       "0. [Primary   Master] TALVERO CRW-4816A       1.00" \
       "1. [Secondary Master] TALVERO CRW-4816A       1.00" \
       "2. [Secondary Slave ] TALVERO CRW-2410B       0.90"
# There is no drive 3: that digit is ignored, 1 chooses the second drive.
t send-keys -t m 3 1
wait_gone "INPUT DRIVE NUMBER"
wait_for "Option Menu of MERIDOX"
expect "Model Name : TALVERO CRW-4816A " "Present ROM Version : 1.00"

# The image is forgotten: a download is refused until a file is loaded again.
t send-keys -t m l
wait_for "│ FLASH DOWNLOAD        │"
t send-keys -t m f
wait_for "ROM FILE NOT OPENED !!"
t send-keys -t m Enter
wait_gone "ROM FILE NOT OPENED !!"

open_file
wait_for "DOWNLOAD FILE : CRW4816A.BIN [80000 Bytes]"
expect "Present ROM Version : 1.00" "New ROM Version : 1.10"
flash
cmp -s "$image" "$run/sm.flash" || fail "sm.flash does not hold the image after choosing drive 1 and flashing"

leave

echo "PASS: file dialog, viewer, download and Change Drive"
