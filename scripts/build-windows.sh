#!/usr/bin/env bash
# Cross-compiles meridox.exe and mkrom.exe for 64-bit Windows with mingw-w64
# into build-windows/ (or $1, with extra cmake arguments after it), checks
# that they import Windows system DLLs only, and packs
# meridox-VERSION-windows-x64.zip with both and README.TXT (CR LF).
#   bash scripts/build-windows.sh [OUTDIR] [cmake options]
. "$(dirname "$0")/stop-on-failure.bash"
cd "$(dirname "$0")/.."
. scripts/packages.bash
install_packages cmake make g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 zip
dir=$(realpath -m "${1:-build-windows}"); shift || true
# The Windows tests only when asked for (-DMERIDOX_TESTS=ON, as scripts/test.sh
# does): they build GoogleTest from Debian's sources.
case " $* " in *MERIDOX_TESTS=ON*) install_packages libgtest-dev ;; esac
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DMERIDOX_BENCH=OFF -DMERIDOX_TESTS=OFF "$@" >/dev/null
targets=(meridox mkrom)
grep -q '^MERIDOX_TESTS:BOOL=ON' "$dir/CMakeCache.txt" && targets+=(test_windows consoleprobe)
cmake --build "$dir" -j2 --target "${targets[@]}"

# Static: Windows' own DLLs only, never a runtime DLL that would have to lie beside the program.
for exe in meridox mkrom; do
  x86_64-w64-mingw32-strip "$dir/$exe.exe"
  imports=$(x86_64-w64-mingw32-objdump -p "$dir/$exe.exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
  for dll in $imports; do
    case $dll in
      kernel32.dll | user32.dll | advapi32.dll | shell32.dll | msvcrt.dll) ;;
      *) echo "build-windows: $exe.exe imports $dll, which is not a Windows system DLL" >&2; exit 1 ;;
    esac
  done
done

version=$(cat "$dir/version.txt")
zip_name="meridox-$version-windows-x64.zip"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$dir/meridox.exe" "$dir/mkrom.exe" "$stage/"
sed 's/\r*$/\r/' docs/windows-readme.txt >"$stage/README.TXT"
rm -f "$dir/$zip_name"
(cd "$stage" && zip -q -X "$dir/$zip_name" meridox.exe mkrom.exe README.TXT)
for f in meridox.exe mkrom.exe "$zip_name"; do
  printf '%-44s %9d bytes\n' "$dir/$f" "$(stat -c %s "$dir/$f")"
done
