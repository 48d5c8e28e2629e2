#!/bin/bash
# meridox.exe under Wine in a window smaller than 80x25: what fits, and on
# the last row the line the terminal build shows too; at 80x25 the whole
# main screen is drawn again.
# Arguments: <windows-build-dir> <source-dir> <linux-build-dir>
set -u
pane=w
. "$(dirname "$0")/wine_lib.bash"

start_wine w
t resize-window -t w -x 70 -y 20
wait_for "MERIDOX needs a console window of 80x25; this one is 70x20" 60
expect "FLASH DOWNLOAD TALVERO CD-RW"
t resize-window -t w -x 80 -y 25
wait_for "File Menu of MERIDOX"
wait_gone "MERIDOX needs a console window"
[ "$(screen | sed -n 24p)" = "└─────────────────────────────────────────────────────────────────────────────┘" ] ||
  fail "row 24 is not the bottom of the main frame after the resize"
t send-keys -t w Escape
wait_for "Exit MERIDOX Program ?"
t send-keys -t w Enter
wait_for "EXIT=1" 30
echo "PASS: meridox.exe in a small window, then redrawn at 80x25"
