#!/usr/bin/env bash
# The DOS stage: builds MERIDOX.EXE twice (maker vendor id "TALVERO " and
# "DOSBox-X", the engine's drives' vendor), checks the first build's zip,
# installs the engine (npm package
# `emulators`, DOSBox-X as WebAssembly) into tests/dos/node_modules and runs
# tests/dos/meridox_cases.js under Node, one machine at a time.
# Usage: tests/dos/run.sh [host-build-dir] [work-dir]
#   host-build-dir: a configured host build with tests (default build); its
#   mkrom and dos_reference_screen make the ROM files and the host's screen.
. "$(dirname "$0")/../../scripts/stop-on-failure.bash"
cd "$(dirname "$0")/../.."
src=$PWD
host=${1:-build}
work=${2:-build-dos-tests}
mkdir -p "$work"
. scripts/packages.bash
need=()
command -v node >/dev/null || need+=(nodejs)
command -v npm >/dev/null || need+=(npm)
if ((${#need[@]})); then install_packages "${need[@]}"; fi
install_packages xorriso unzip

start=$(date +%s)
bash scripts/build-dos.sh "$work/talvero"
bash scripts/build-dos.sh "$work/dosbox-x" -DMERIDOX_MAKER_VENDOR_ID=DOSBox-X
cmake --build "$host" -j"$(nproc)" --target mkrom dos_reference_screen >/dev/null

# The zip: MERIDOX.EXE as built and README.TXT, 8.3 names, the README in CR LF
# lines that DOS's TYPE shows whole, a checksum file that checks.
zip_check() { echo "DOS zip: $*" >&2; exit 1; }
(
  cd "$work/talvero"
  zip="meridox-$(cat version.txt)-dos.zip"
  rm -rf unpacked && mkdir unpacked && unzip -q "$zip" -d unpacked
  [ "$(ls unpacked | tr '\n' ' ')" = "MERIDOX.EXE README.TXT " ] || zip_check "$zip holds $(ls unpacked)"
  cmp -s unpacked/MERIDOX.EXE MERIDOX.EXE || zip_check "MERIDOX.EXE differs from the build's"
  readme=unpacked/README.TXT
  LC_ALL=C awk '!/\r$/ { print "line " NR " without CR LF"; bad = 1 }
    length > 80 { print "line " NR " wider than 79 columns"; bad = 1 }
    /[^\r -~]/ { print "line " NR " not ASCII"; bad = 1 } END { exit bad }' "$readme" >&2 || zip_check "README.TXT"
  [ "$(tail -c 2 "$readme" | od -An -tx1)" = " 0d 0a" ] || zip_check "README.TXT: the last line has no CR LF"
  for text in 'DEVICE=C:\DOS\HIMEM.SYS' 'DEVICE=A:\HIMEMX.EXE' 386 ERRORLEVEL FreeDOS "sha256sum -c $zip.sha256"; do
    grep -qF "$text" "$readme" || zip_check "README.TXT does not say $text"
  done
  if grep -q ZIPNAME "$readme"; then zip_check "README.TXT still says ZIPNAME"; fi
  sha256sum --quiet -c "$zip.sha256" || zip_check "$zip.sha256 does not check"
)

# The engine, as the committed lock file pins it.
if ! (cd tests/dos && npm ls emulators >/dev/null 2>&1); then
  (cd tests/dos && npm ci --no-audit --no-fund --loglevel=error)
fi

files="$work/files"
rm -rf "$files" && mkdir -p "$files/iso"
cp "$work/talvero/RUN.EXE" "$files/RUN.EXE"
echo "MERIDOX test medium" > "$files/iso/README.TXT"
xorriso -as mkisofs -quiet -o "$files/CD.ISO" "$files/iso" 2>/dev/null
# ROMs for the engine's drive model (binary and HEX), and one for a TALVERO model.
"$host/mkrom" --vendor "DOSBox-X" --product "ATAPI CD-ROM" --revision "0.85" -o "$files/DOSBOXX.BIN" >/dev/null
"$host/mkrom" -o "$files/TALVERO.BIN" >/dev/null
"$host/mkrom" --vendor "DOSBox-X" --product "ATAPI CD-ROM" --revision "0.85" -o "$files/DOSBOXX.OBJ" >/dev/null
# The same HEX file cut at a line end before its last data record.
head -n -2 "$files/DOSBOXX.OBJ" > "$files/CUT.OBJ"
"$host/dos_reference_screen" "$work/reference-screen.bin"
echo "DOS stage prepared in $(( $(date +%s) - start )) s"

export MERIDOX_DOS_FILES="$src/$files" MERIDOX_DOS_EXE="$src/$work/talvero/MERIDOX.EXE" \
  MERIDOX_DOS_EXE_DOSBOXX="$src/$work/dosbox-x/MERIDOX.EXE" \
  MERIDOX_DOS_REFERENCE_SCREEN="$src/$work/reference-screen.bin"
flock /tmp/meridox-emulator.lock timeout 600 node tests/dos/meridox_cases.js
echo "DOS stage took $(( $(date +%s) - start )) s"
