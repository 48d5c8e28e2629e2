#!/bin/bash
# The real program on the demo PC in tmux (80x25): start-up report, main
# screen with its colours, Down opening the File pull-down, and Esc Esc Enter
# leaving with the start-up report back on the normal screen and status 1.
# Arguments: <meridox> <source-dir> <binary-dir>
set -u
. "$(dirname "$0")/demo_lib.bash"

start_pane CRW4816A.BIN

# The report shows before the main screen covers it.
wait_for "[00][EB][14] Primary   Master OK : TALVERO CRW-4816A       1.00"
wait_for "SELECT DRIVE [Primary   Master] TALVERO CRW-4816A       1.00"

wait_for "File Menu of MERIDOX"
expect "│                     FLASH DOWNLOAD TALVERO CD-RW DRIVE                      │" \
       "│   File  FLASH  Option  Help " \
       " FLASH DOWNLOAD INFO. " " ROM DATA BUFFER " \
       "Model Name : TALVERO CRW-4816A " "Present ROM Version : 1.00" "New ROM Version : 1.10" \
       "DOWNLOAD FILE : CRW4816A.BIN [80000 Bytes]" \
       "Total Bytes : 524288(80000h) Bytes" \
       "││ $(file_row "$run/CRW4816A.BIN" 0)" \
       "││ $(file_row "$run/CRW4816A.BIN" 96)"
screen | grep -qF "SELECT DRIVE" && fail "the start-up report still shows over the main screen"
[ "$(screen | sed -n 1p)" = "┌─────────────────────────────────────────────────────────────────────────────┐" ] ||
  fail "row 1 is not the top of the main frame"
[ "$(screen | sed -n 24p)" = "└─────────────────────────────────────────────────────────────────────────────┘" ] ||
  fail "row 24 is not the bottom of the main frame"

# Colours through the program palette: 0xF0 title, 0x09 selected title,
# 0x90 bar, 0xB0 status row, 0x19 frame, 0x08 shadow.
black_on_white="${E}[38;2;0;0;0m${E}[48;2;255;255;255m"
selected="${E}[38;2;170;170;255m${E}[48;2;0;0;0m"
bar="${E}[38;2;0;0;0m${E}[48;2;170;170;255m"
hot="${E}[38;2;255;255;255m"                         # hot letters bright white
sel_fg="${E}[38;2;170;170;255m"
status="${E}[38;2;0;0;0m${E}[48;2;85;170;170m"
frame="${E}[38;2;170;170;255m${E}[48;2;0;0;85m"
shadow="${E}[38;2;85;85;85m${E}[48;2;0;0;0m"
row=$(coloured | sed -n 2p)
[[ "$row" == *"${black_on_white}                     FLASH DOWNLOAD TALVERO CD-RW DRIVE                      ${frame}│"* ]] ||
  fail "title line colours: $(printf %q "$row")"
row=$(coloured | sed -n 3p)
[[ "$row" == *"${selected} ${hot}F${sel_fg}ile ${bar} F${hot}L"* ]] || fail "File is not the highlighted title: $(printf %q "$row")"
# Columns 2 to 78 of row 23 in one attribute (no colour change inside), the
# frame after them, the shadow in column 80.
row=$(coloured | sed -n 23p)
status_cells=" File Menu of MERIDOX                                         │ ESC=Exit     "
[ ${#status_cells} -eq 77 ] || fail "test error: the status row text is ${#status_cells} cells"
[[ "$row" == "${frame}│${status}${status_cells}${frame}│${shadow}"* ]] ||
  fail "status row colours: $(printf %q "$row")"

# Down opens the File pull-down with Open highlighted and its status text at once.
t send-keys -t m Down
wait_for "Open ROM Files (*.BIN)"
expect "│ Open    │" "│ Dos CMD │" "│ Exit    │"
row=$(coloured | sed -n 5p)
[[ "$row" == *"${selected} ${hot}O${sel_fg}pen    ${bar}│"* ]] || fail "Open is not highlighted: $(printf %q "$row")"
row=$(coloured | sed -n 23p)
[[ "$row" == *"${status} Open ROM Files (*.BIN)"*"│ ESC=Exit     ${frame}│"* ]] ||
  fail "status row colours with the pull-down open: $(printf %q "$row")"

t send-keys -t m Escape
wait_gone "│ Dos CMD │"
wait_for "File Menu of MERIDOX"
leave

# Back on the normal screen: the report, the status line right below it.
[ "$(t display -p -t m '#{alternate_on}')" = 0 ] || fail "the pane is still on the alternate screen"
screen | grep -qF "FLASH DOWNLOAD TALVERO CD-RW DRIVE" && fail "the main screen is still shown after the exit"
expect "FLASH DOWNLOAD PROGRAM for ATAPI CD-RW" \
       "[00][EB][14] Primary   Slave  OK : OTHERCO DVD-ROM 16X     2.10" \
       "[00][EB][14] Secondary Master OK : TALVERO CRW-4816A       1.00" \
       "[00][EB][14] Secondary Slave  OK : TALVERO CRW-2410B       0.90" \
       "Found 3 Drive(s)"
screen | grep -A1 -F "SELECT DRIVE [Primary   Master] TALVERO CRW-4816A       1.00" | tail -1 | grep -qx "EXIT=1" ||
  fail "the exit status line does not follow the report"

echo "PASS: program main screen and exit"
