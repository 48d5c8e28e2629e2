#!/usr/bin/env bash
# Builds MERIDOX.EXE, the real-mode DOS program, into OUTDIR (default
# build-dos) with the host's g++ and binutils, packs
# meridox-VERSION-dos.zip with it and README.TXT (CR LF) and writes the
# zip's checksum beside it (ZIP.sha256), and prints the sizes. Further
# arguments go to cmake, e.g. -DMERIDOX_MAKER_VENDOR_ID="OTHERCO ".
# Installs what it needs on Debian 12 (idempotent).
. "$(dirname "$0")/stop-on-failure.bash"
cd "$(dirname "$0")/.."
dir=${1:-build-dos}; shift || true

. scripts/packages.bash
install_packages g++ cmake make binutils zip

cmake -S . -B "$dir" -DMERIDOX_DOS=ON -DCMAKE_BUILD_TYPE=MinSizeRel "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)" >/dev/null

# Sizes from the linker's symbols (meridox.ld).
symbol() { echo $((16#$(nm "$dir/meridox_exe" | awk -v s="$1" '$3 == s { print $1 }'))); }
code=$(symbol __code_bytes)
data=$(symbol __data_bytes)
bss=$(( $(symbol __bss_end) - $(symbol __bss_start) ))
top=$(symbol __stack_top)
stack=$(( top - $(symbol __bss_end) ))
file=$(stat -c %s "$dir/MERIDOX.EXE")
printf '%s\n' "$dir/MERIDOX.EXE"
printf '  code segment  %6d bytes (near code, at most 65,536)\n' "$code"
printf '  data segment  %6d bytes: %d initialised, %d zeroed, %d stack (near data and stack, at most 65,520)\n' \
  "$top" "$data" "$bss" "$stack"
printf '  file          %6d bytes\n' "$file"

version=$(cat "$dir/version.txt")
zip_name="meridox-$version-dos.zip"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$dir/MERIDOX.EXE" "$stage/"
# README.TXT names the zip it came in.
sed "s/ZIPNAME/$zip_name/g; s/\r*\$/\r/" docs/dos-readme.txt >"$stage/README.TXT"
out=$(realpath "$dir")
rm -f "$out/$zip_name"
(cd "$stage" && zip -q -X "$out/$zip_name" MERIDOX.EXE README.TXT)
(cd "$dir" && sha256sum "$zip_name" >"$zip_name.sha256")
printf '  zip           %6d bytes %s\n' "$(stat -c %s "$dir/$zip_name")" "$dir/$zip_name"
