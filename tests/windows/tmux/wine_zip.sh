#!/bin/bash
# The Windows zip as a user unpacks it: one folder with the programs,
# README.TXT, the machine description's page, the demo PC, the licence and
# SHA256SUMS; text files in CR LF; README.TXT names nothing outside it; and
# DEMO.CMD, run from that folder under Wine, flashes the demo PC's drives.
# Arguments: <windows-build-dir> <source-dir> <linux-build-dir>
set -u
pane=w
. "$(dirname "$0")/wine_lib.bash"
version=$(cat "$winbuild/version.txt")
folder=meridox-$version-windows-x64
zip=$winbuild/$folder.zip
[ -f "$zip" ] || fail "$zip is not built"
listed=$(unzip -Z1 "$zip" | sort | tr '\n' ' ')
want=$(printf '%s\n' "$folder/" $folder/{DEMO.CMD,DEMO.TXT,LICENSE.TXT,MACHINE.TXT,README.TXT,SHA256SUMS,meridox.exe,mkrom.exe} | sort | tr '\n' ' ')
[ "$listed" = "$want" ] || fail "the zip holds: $listed; expected: $want"
mkdir "$work/unpacked"
(cd "$work/unpacked" && unzip -q "$zip")
here=$work/unpacked/$folder
(cd "$here" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the files"
[ "$(sed 's/^[0-9a-f]* *//' "$here/SHA256SUMS" | sort | tr '\n' ' ')" = \
  "DEMO.CMD DEMO.TXT LICENSE.TXT MACHINE.TXT README.TXT meridox.exe mkrom.exe " ] ||
  fail "SHA256SUMS does not list every other file: $(cat "$here/SHA256SUMS")"
LC_ALL=C grep -q $'[^ -~\r]' "$here/README.TXT" && fail "README.TXT is not ASCII (type in a console would garble it)"
for f in README.TXT MACHINE.TXT DEMO.TXT DEMO.CMD LICENSE.TXT; do
  [ "$(grep -c $'\r$' "$here/$f")" = "$(wc -l <"$here/$f")" ] || fail "$f has lines without CR LF"
done
cmp -s <(tr -d '\r' <"$here/LICENSE.TXT") "$src/LICENSE" || fail "LICENSE.TXT is not the repository's LICENSE"
cmp -s <(tr -d '\r' <"$here/DEMO.TXT") "$src/demo/machine.txt" || fail "DEMO.TXT is not demo/machine.txt"
grep -q "^| Setting | Values | Default |" <(tr -d '\r' <"$here/MACHINE.TXT") || fail "MACHINE.TXT lacks the settings table"
grep -n -i -e 'docs/' -e 'machine-description' -e 'the project' "$here/README.TXT" && fail "README.TXT points outside the zip"
for f in meridox.exe mkrom.exe MACHINE.TXT DEMO.TXT DEMO.CMD LICENSE.TXT SHA256SUMS; do
  grep -q "$f" "$here/README.TXT" || fail "README.TXT does not name $f"
done

# The demo from the unpacked folder, called from elsewhere as a user would.
(cd "$work" && timeout 180 wine cmd /c "$(winpath "$here/DEMO.CMD")" CRW4816A.BIN /RUN >"$work/out.txt" 2>&1)
status=$?
[ $status -eq 1 ] || { cat "$work/out.txt"; fail "DEMO CRW4816A.BIN /RUN: status $status, expected 1"; }
for f in pm.flash sm.flash; do cmp -s "$here/CRW4816A.BIN" "$here/$f" || fail "DEMO: $f does not hold the image"; done
[ -f "$here/CRW2410B.OBJ" ] && [ -f "$here/OTHER.BIN" ] || fail "DEMO.CMD did not make every sample ROM file"
echo "PASS: the Windows zip's folder, its texts and sums, and its demo under Wine"
