#!/bin/bash
# meridox.exe under Wine in tmux on the demo PC: File, Dos CMD runs a command
# through COMSPEC and comes back to the main screen (a COMSPEC that cannot be
# started is named, and nothing runs; About says For Windows); File, Open lists the ROM
# files of the folder; FLASH DOWNLOAD flashes the primary master, whose flash
# file then holds the image; Esc, Enter leaves with status 1.
# Arguments: <windows-build-dir> <source-dir> <linux-build-dir>
set -u
pane=w
. "$(dirname "$0")/wine_lib.bash"
image=$run/CRW4816A.BIN

start_wine w
wait_for "File Menu of MERIDOX" 60
t send-keys -t w f
wait_for "│ Dos CMD │"
t send-keys -t w d
wait_for "INPUT DOS COMMAND"
t send-keys -t w "echo DOS-COMMAND-RAN> dos.txt" Enter
wait_for "Press AnyKey to Return" 30
grep -q "^DOS-COMMAND-RAN" "$run/dos.txt" 2>/dev/null || fail "the DOS command did not run"
t send-keys -t w Space
wait_gone "Press AnyKey to Return"
wait_for "File Menu of MERIDOX"
t send-keys -t w f
wait_for "│ Dos CMD │"
t send-keys -t w o
wait_for "OPEN FILE"
expect "File Name:[*.BIN                ]" "│  CRW4816A.BIN       ↑" "│  OTHER.BIN          █" "Total   2 File(s)"
for other in CRW2410B.OBJ machine.txt; do
  screen | grep -qF "$other" && fail "the dialog lists $other"
done
t send-keys -t w Down
wait_for "File Name:[CRW4816A.BIN         ]"
t send-keys -t w Enter
sleep 0.5
t send-keys -t w Enter
wait_gone "OPEN FILE"
wait_for "Total Bytes : 524288(80000h) Bytes"
expect "DOWNLOAD FILE : CRW4816A.BIN [80000 Bytes]" "New ROM Version : 1.10"

t send-keys -t w l
wait_for "│ FLASH DOWNLOAD        │"
t send-keys -t w f
wait_for "DOWNLOAD COMPLETE !!" 60
expect "RESET YOUR PC !!"
cmp -s "$image" "$run/pm.flash" || fail "pm.flash does not hold the image after the download"
[ -e "$run/sm.flash" ] && fail "the secondary master was flashed too"
t send-keys -t w Escape
wait_gone "DOWNLOAD COMPLETE !!"
leave 30
grep -q "| Primary   Master | simulated | TALVERO CRW-4816A" "$work/history.txt" ||
  fail "the history has no line for the download: $(cat "$work/history.txt" 2>&1)"
t kill-session -t w

# A COMSPEC that cannot be started: Dos CMD says so, and nothing runs.
printf '%s\r\n' "@echo off" 'set COMSPEC=C:\no\such\shell.exe' "\"$(winpath "$exe")\"" "echo EXIT=%ERRORLEVEL%" \
  >"$work/nocomspec.bat"
cat >"$work/pane-c.sh" <<SCRIPT
cd $(printf %q "$run")
MERIDOX_MACHINE=$(printf %q "$(winpath "$run/machine.txt")") wine cmd /c $(printf %q "$(winpath "$work/nocomspec.bat")")
sleep 600
SCRIPT
t new-session -d -x 80 -y 25 -s c "sh $work/pane-c.sh" || fail "tmux could not start a session"
pane=c
wait_for "File Menu of MERIDOX" 60
t send-keys -t c f
wait_for "│ Dos CMD │"
t send-keys -t c d
wait_for "INPUT DOS COMMAND"
t send-keys -t c "echo RAN> nocomspec.txt" Enter
wait_for "Press AnyKey to Return" 30
expect 'COMSPEC (C:\no\such\shell.exe) cannot be started: '
[ -e "$run/nocomspec.txt" ] && fail "a command ran without its interpreter"
t send-keys -t c Space
wait_for "File Menu of MERIDOX"
# About names the system it was built for.
t send-keys -t c h
wait_for "│ About"
t send-keys -t c a
wait_for "About MERIDOX"
expect "│       For Windows O1.00"
screen | grep -qF "For DOS" && fail "About says For DOS on Windows"
t send-keys -t c Enter
wait_gone "About MERIDOX"
leave 30
echo "PASS: meridox.exe Dos CMD (and a COMSPEC that cannot start), File Open and FLASH DOWNLOAD under Wine"
