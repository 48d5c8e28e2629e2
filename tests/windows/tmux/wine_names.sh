#!/bin/bash
# Names outside ASCII under Wine: ROM files named in Latin (Größe), Cyrillic
# and CJK flash from the command line; a history folder named so through
# MERIDOX_HISTORY gets the history, in UTF-8, which --history shows as
# those characters in a console and as UTF-8 bytes redirected; a machine
# description in that folder is read and its flash files written beside
# it; a line naming such a file is UTF-8 when redirected; File Open
# lists the name the console can show as itself and upper-cases it as
# Windows does (the others it leaves out).
# Arguments: <windows-build-dir> <source-dir> <linux-build-dir>
set -u
pane=w
. "$(dirname "$0")/wine_lib.bash"
image=$run/CRW4816A.BIN
latin='Größe.BIN' cyrillic='Прошивка.BIN' cjk='固件.BIN'
for name in "$latin" "$cyrillic" "$cjk"; do cp "$image" "$run/$name"; done
folder="$work/Jösé Фёдор 王"
history="$folder/history.txt"

for name in "$latin" "$cyrillic" "$cjk"; do
  rm -f "$run"/*.flash
  (cd "$run" && MERIDOX_MACHINE="$(winpath "$run/machine.txt")" MERIDOX_HISTORY="$(winpath "$history")" \
    timeout 120 wine "$exe" "$name" /RUN >"$work/out.txt" 2>&1)
  status=$?
  [ $status -eq 1 ] || { cat "$work/out.txt"; fail "$name /RUN: status $status, expected 1"; }
  cmp -s "$image" "$run/pm.flash" || fail "$name: pm.flash does not hold the image"
  grep -q "| $name | 524288 bytes | .* | OK"$'\r$' "$history" || { cat "$history"; fail "no history line for $name"; }
done
[ "$(ls "$work" | grep -c '^J')" = 1 ] || fail "the history went to another folder: $(ls "$work")"
# A machine description in that folder: its flash files beside it.
cp "$run/machine.txt" "$folder/machine.txt"
(cd "$run" && MERIDOX_MACHINE="$(winpath "$folder/machine.txt")" MERIDOX_HISTORY="$(winpath "$history")" \
  timeout 120 wine "$exe" "$cjk" /RUN >"$work/out.txt" 2>&1)
status=$?
[ $status -eq 1 ] || { cat "$work/out.txt"; fail "MERIDOX_MACHINE in $folder: status $status, expected 1"; }
cmp -s "$image" "$folder/pm.flash" || fail "MERIDOX_MACHINE in $folder: its pm.flash does not hold the image"

# A line that names the file and its checksum file, redirected: UTF-8.
echo "0000000000000000000000000000000000000000000000000000000000000000  $latin" >"$run/$latin.sha256"
(cd "$run" && MERIDOX_MACHINE="$(winpath "$run/machine.txt")" timeout 120 wine "$exe" "$latin" /RUN >"$work/out.txt" 2>&1)
status=$?
[ $status -eq 3 ] || { cat "$work/out.txt"; fail "$latin with a wrong checksum: status $status, expected 3"; }
grep -qF "$latin: SHA-256 differs from $latin.sha256" "$work/out.txt" || { cat "$work/out.txt"; fail "no UTF-8 line naming $latin"; }
rm "$run/$latin.sha256"

# Redirected, --history writes the file's UTF-8; in a console, the characters.
MERIDOX_HISTORY="$(winpath "$history")" wine "$exe" --history >"$work/shown.txt" 2>&1 ||
  fail "--history redirected failed: $(cat "$work/shown.txt")"
for name in "$latin" "$cyrillic" "$cjk"; do
  grep -q "| $name |" "$work/shown.txt" || { cat "$work/shown.txt"; fail "--history redirected lacks $name"; }
done
cat >"$work/pane-h.sh" <<SCRIPT
MERIDOX_HISTORY=$(printf %q "$(winpath "$history")") wine $(printf %q "$exe") --history
echo "EXIT=\$?"
sleep 600
SCRIPT
t new-session -d -x 200 -y 25 -s h "bash $work/pane-h.sh" || fail "tmux could not start a session"
pane=h wait_for "EXIT=0" 60
for name in "$latin" "$cyrillic" "$cjk"; do
  pane=h screen | grep -qF "| $name |" || { pane=h screen; fail "--history in a console lacks $name"; }
done
t kill-session -t h

# File Open: Größe.BIN listed as itself, the two the console cannot show left out.
rm -f "$run"/*.flash
direct=1 start_wine w
wait_for "File Menu of MERIDOX" 60
t send-keys -t w f
wait_for "│ Dos CMD │"
t send-keys -t w o
wait_for "File Name:[*.BIN                ]"
expect "$latin"
screen | grep -qF -e "Прошивка" -e "固件" && fail "File Open lists a name the console cannot show"
for ((i = 0; i < 10; ++i)); do
  screen | grep -qF "File Name:[$latin " && break
  t send-keys -t w Down
  sleep 0.3
done
screen | grep -qF "File Name:[$latin " || { screen; fail "the list never selected $latin"; }
t send-keys -t w Enter
wait_for "File Name:[GRÖßE.BIN "
t send-keys -t w Enter
wait_gone "OPEN FILE"
wait_for "DOWNLOAD FILE : GRÖßE.BIN"
t send-keys -t w l
wait_for "│ FLASH DOWNLOAD        │"
t send-keys -t w f
wait_for "DOWNLOAD COMPLETE !!" 60
cmp -s "$image" "$run/pm.flash" || fail "File Open's GRÖßE.BIN: pm.flash does not hold the image"
grep -q "| GRÖßE.BIN | 524288 bytes | .* | OK"$'\r$' "$work/history.txt" ||
  { cat "$work/history.txt"; fail "no history line for GRÖßE.BIN"; }
t send-keys -t w Escape
wait_gone "DOWNLOAD COMPLETE !!"
leave 30
echo "PASS: Latin, Cyrillic and CJK names through the command line, the history folder, --history and File Open under Wine"
