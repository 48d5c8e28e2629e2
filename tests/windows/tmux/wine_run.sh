#!/bin/bash
# "meridox.exe FILE /RUN" under Wine gives README's statuses: 1 every drive
# of the file's model flashed, 2 a download failed, 3 nothing flashed; in a
# console (tmux) and with standard output redirected to a file, where the
# lines are plain text with CR LF line ends; a checksum beside a ROM file at
# a drive's root, as sha256sum and certutil write it.
# Arguments: <windows-build-dir> <source-dir> <linux-build-dir>
set -u
pane=w
. "$(dirname "$0")/wine_lib.bash"
image=$run/CRW4816A.BIN

# In a console: both CRW-4816A drives, then status 1.
start_wine w CRW4816A.BIN /RUN
wait_for "EXIT=1" 90
for f in pm.flash sm.flash; do cmp -s "$image" "$run/$f" || fail "$f does not hold the image"; done
t kill-session -t w

# Redirected: plain lines, no console control, the statuses.
redirected() {  # expected-status file
  rm -f "$run"/*.flash
  (cd "$run" && MERIDOX_MACHINE="$(winpath "${machine:-$run/machine.txt}")" timeout 120 wine "$exe" "$2" /RUN \
    >"$work/out.txt" 2>&1)
  local status=$?
  [ $status -eq "$1" ] || { cat "$work/out.txt"; fail "$2 /RUN redirected: status $status, expected $1"; }
}
redirected 1 CRW4816A.BIN
for f in pm.flash sm.flash; do cmp -s "$image" "$run/$f" || fail "redirected: $f does not hold the image"; done
grep -q $'DOWNLOAD OK !! RESET YOUR PC !!\r$' "$work/out.txt" || { cat -A "$work/out.txt"; fail "no CR LF download line"; }
grep -q $'\e' "$work/out.txt" && fail "console control sequences in the redirected output"
redirected 3 OTHER.BIN
[ -e "$run/pm.flash" ] && fail "OTHER.BIN flashed a drive of another model"
# A drive that refuses the download.
sed 's/^primary-master .*$/& fault=refuse/' "$run/machine.txt" >"$run/refusing.txt"
machine=$run/refusing.txt redirected 2 CRW4816A.BIN
# A mistyped option is named, not searched for as a ROM file.
redirected 3 --bogus
grep -q "unknown option '--bogus'" "$work/out.txt" || { cat "$work/out.txt"; fail "--bogus was not named"; }
# A path with blanks left unquoted: no console for the menus, and the hint.
(cd "$run" && MERIDOX_MACHINE="$(winpath "$run/machine.txt")" timeout 120 wine "$exe" 'Z:\My' 'ROMs\CRW4816A.BIN' /RUN \
  >"$work/out.txt" 2>&1)
status=$?
[ $status -eq 3 ] || { cat "$work/out.txt"; fail "an unquoted path with blanks: status $status, expected 3"; }
grep -q "^MERIDOX's menus need a console window; FILE /RUN needs none."$'\r$' "$work/out.txt" &&
  grep -qF 'A FILE with blanks goes in quotes: meridox "C:\My ROMs\CRW4816A.BIN" /RUN' "$work/out.txt" ||
  { cat "$work/out.txt"; fail "no console's line and the hint to quote a path"; }
grep -q "terminal" "$work/out.txt" && fail "the Windows build speaks of a terminal"
# /? names every cause of status 3, and no terminal.
wine "$exe" /? >"$work/out.txt" 2>&1 || fail "/? failed"
for cause in "no drive of the file's model" "a start-up failure" "no menus possible (no console)" \
  "--list: no drive of the maker" "--history: a folder or a file that" "an unknown option" \
  "output that could not be written" "certutil -hashfile FILE SHA256"; do
  grep -qF -- "$cause" "$work/out.txt" || { cat "$work/out.txt"; fail "/? does not say: $cause"; }
done
# A flash that never finished (its STARTED line alone) is named before the banner.
history=$run/history.txt
rm -f "$history"
MERIDOX_HISTORY="$(winpath "$history")" redirected 1 CRW4816A.BIN
grep -q "| STARTED"$'\r$' "$history" || { cat -A "$history"; fail "no STARTED line in CR LF"; }
grep -m1 "| STARTED" "$history" >"$run/unfinished.txt" && mv "$run/unfinished.txt" "$history"
MERIDOX_HISTORY="$(winpath "$history")" redirected 1 CRW4816A.BIN
grep -q "did not finish" "$work/out.txt" || { cat "$work/out.txt"; fail "the unfinished flash was not named"; }
# A ROM file at a drive's root with its checksum beside it, in sha256sum's
# form and in certutil's (old Windows: byte pairs), named from another folder.
ln -s "$run" "$WINEPREFIX/dosdevices/r:"
digest=$(sha256sum "$image" | cut -d' ' -f1)
pairs=$(echo "$digest" | sed 's/../& /g; s/ $//')
rooted() {  # expected-status checksum-text meridox-arguments...
  local want=$1 text=$2
  shift 2
  printf '%s' "$text" >"$run/CRW4816A.BIN.sha256"
  rm -f "$run"/*.flash
  printf '%s\r\n' "@echo off" "R:" "cd \\" "\"$(winpath "$exe")\" $*" >"$work/rooted.bat"
  (cd "$run" && MERIDOX_MACHINE='R:\machine.txt' timeout 120 wine cmd /c "$(winpath "$work/rooted.bat")" \
    >"$work/out.txt" 2>&1)
  local status=$?
  [ $status -eq "$want" ] || { cat "$work/out.txt"; fail "$* with checksum '$text': status $status, expected $want"; }
}
# The checksum as made in the root (the bare name) or elsewhere (a path).
for name in 'R:\CRW4816A.BIN' '\CRW4816A.BIN' 'CRW4816A.BIN'; do
  rooted 1 "$digest  CRW4816A.BIN"$'\n' "$name" /RUN
  cmp -s "$image" "$run/pm.flash" || fail "$name: pm.flash does not hold the image"
  rooted 1 "$digest *C:\stick\CRW4816A.BIN"$'\r\n' "$name" /RUN
  rooted 1 "SHA256 hash of CRW4816A.BIN:"$'\r\n'"$pairs"$'\r\n'"CertUtil: -hashfile command completed successfully."$'\r\n' \
    "$name" /RUN
  rooted 1 "SHA256 hash of E:\CRW4816A.BIN:"$'\r\n'"$digest"$'\r\n'"CertUtil: -hashfile command completed successfully."$'\r\n' \
    "$name" /RUN
done
rooted 3 "$(echo "$digest" | tr 0-9a-f 1-9a-f0)  CRW4816A.BIN"$'\n' 'R:\CRW4816A.BIN' /RUN
grep -q "SHA-256 differs from CRW4816A.BIN.sha256" "$work/out.txt" || { cat "$work/out.txt"; fail "no SHA-256 line"; }
rm -f "$run/CRW4816A.BIN.sha256" "$WINEPREFIX/dosdevices/r:"
echo "PASS: meridox.exe /RUN statuses, a mistyped option, an unfinished flash and checksums at a drive's root under Wine"
