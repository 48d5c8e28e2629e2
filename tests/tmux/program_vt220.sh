#!/bin/bash
# A VT220 without a UTF-8 locale (the boot stick's serial line): the frames
# come through the terminal's line-drawing set, every other glyph as ASCII,
# and not one byte above 0x7F reaches the terminal. Every byte the program
# writes is kept through tmux's pipe-pane; the screen tmux holds has the
# menus and their frames.
# Arguments: <meridox> <source-dir> <binary-dir>
set -u
. "$(dirname "$0")/demo_lib.bash"

cat >"$work/pane.sh" <<SCRIPT
# Until the pipe is in place.
while [ ! -e $(printf %q "$work/piped") ]; do sleep 0.05; done
cd $(printf %q "$run")
env -u LC_ALL -u LC_CTYPE LANG=C TERM=vt220 MERIDOX_MACHINE=$(printf %q "$run/machine.txt") $(printf %q "$meridox") CRW4816A.BIN
echo "EXIT=\$?"
sleep 600
SCRIPT
t new-session -d -x 80 -y 25 -s m "sh $work/pane.sh" || fail "tmux could not start a session"
t pipe-pane -o -t m "cat >$(printf %q "$work/bytes")" || fail "tmux could not pipe the pane"
touch "$work/piped"
wait_for "File Menu of MERIDOX" 30
t send-keys -t m f
wait_for "Dos CMD"
expect "Open" "Exit" "ROM DATA BUFFER"
# tmux's capture shows a cell of the line-drawing set by its VT100 name:
# the screen's outer frame, and the File menu's.
screen | head -n 1 | grep -qx 'lq*k' || fail "the screen's frame is not in the line-drawing set"
screen | grep -qE '^xxx Dos CMD x' || fail "the File menu's frame is not in the line-drawing set"
t send-keys -t m Escape Escape
wait_for "Exit MERIDOX Program ?"
t send-keys -t m Enter
wait_for "EXIT=1"
t pipe-pane -t m

[ -s "$work/bytes" ] || fail "nothing was piped from the pane"
high=$(LC_ALL=C grep -c $'[\x80-\xff]' "$work/bytes")
[ "$high" = 0 ] || fail "$high lines of the program's output hold bytes above 0x7F: $(LC_ALL=C grep -ao $'.[\x80-\xff]\+.' "$work/bytes" | head -3 | od -c | head -5)"
# vt220's smacs, a frame's corner and line, and its rmacs.
grep -qF $'\e(0lqq' "$work/bytes" || fail "no frame was drawn with the line-drawing set"
grep -qF $'\e(B' "$work/bytes" || fail "the line-drawing set was never left"
echo "PASS"
