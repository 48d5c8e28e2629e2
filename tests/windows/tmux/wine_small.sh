#!/bin/bash
# meridox.exe under Wine in a window smaller than 80x25: the rows and
# columns that fit, and on the last row the line the terminal build shows
# too; the menus work all the same, Ctrl+C is an ordinary key that changes
# nothing, and Esc, Enter leaves with status 1. Wine's
# console does not follow a terminal's resize, so the redraw on a resize is
# not tested here.
# Arguments: <windows-build-dir> <source-dir> <linux-build-dir>
set -u
pane=w
. "$(dirname "$0")/wine_lib.bash"

direct=1 start_wine w
t resize-window -t w -x 70 -y 20
wait_for "MERIDOX needs a console window of 80x25; this one is 70x20" 60
[ "$(screen | sed -n 20p)" = "MERIDOX needs a console window of 80x25; this one is 70x20" ] ||
  fail "the warning is not on the last row"
# tmux leaves out trailing blanks; column 71 on would be "│" at 79.
[ "$(screen | sed -n 2p)" = "│                     FLASH DOWNLOAD TALVERO CD-RW DRIVE" ] ||
  fail "row 2 is not the main screen's, cut at 70 columns: '$(screen | sed -n 2p)'"
[ "$(screen | sed -n 1p | wc -m)" -eq 71 ] || fail "row 1 is not 70 columns of the frame: '$(screen | sed -n 1p)'"
t send-keys -t w C-c
sleep 1.5
expect "MERIDOX needs a console window of 80x25; this one is 70x20"
screen | grep -q "EXIT=" && fail "Ctrl+C ended the program"
leave 30
echo "PASS: meridox.exe in a window of 70x20"
