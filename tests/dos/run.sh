#!/usr/bin/env bash
# The DOS stage: builds MERIDOX.EXE twice (maker vendor id "TALVERO " and
# "DOSBox-X", the engine's drives' vendor), installs the engine (npm package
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
install_packages xorriso

start=$(date +%s)
bash scripts/build-dos.sh "$work/talvero"
bash scripts/build-dos.sh "$work/dosbox-x" -DMERIDOX_MAKER_VENDOR_ID=DOSBox-X
cmake --build "$host" -j"$(nproc)" --target mkrom dos_reference_screen >/dev/null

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
