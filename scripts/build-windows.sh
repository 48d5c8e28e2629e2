#!/usr/bin/env bash
# Cross-compiles meridox.exe and mkrom.exe for 64-bit Windows with mingw-w64
# into build-windows/ (or $1, with extra cmake arguments after it), checks
# that they import Windows system DLLs only, and packs
# meridox-VERSION-windows-x64.zip: one folder of that name with both,
# README.TXT, the machine description's page (MACHINE.TXT), the demo PC
# (DEMO.TXT, DEMO.CMD), LICENSE.TXT (text files CR LF) and SHA256SUMS.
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
folder="meridox-$version-windows-x64"
zip_name="$folder.zip"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$folder"
out=$stage/$folder
crlf() { sed 's/\r*$/\r/' "$@"; }
cp "$dir/meridox.exe" "$dir/mkrom.exe" "$out/"
crlf docs/windows-readme.txt >"$out/README.TXT"
# The machine description's page as plain text (its backticks mark code).
sed 's/`//g' docs/machine-description.md | crlf >"$out/MACHINE.TXT"
crlf demo/machine.txt >"$out/DEMO.TXT"
crlf LICENSE >"$out/LICENSE.TXT"
# The demo: demo/prepare.sh's mkrom lines, then meridox on the demo PC.
{
  printf '%s\n' '@echo off' 'setlocal' \
    'rem The demo PC of DEMO.TXT: sample ROM files made here by mkrom, then' \
    'rem meridox on it with the arguments given (DEMO CRW4816A.BIN /RUN).' \
    'cd /d "%~dp0"' \
    'rem The drives start from their factory firmware each time.' \
    'if exist *.flash del *.flash'
  sed -e ':a' -e '/\\$/N; s/\\\n *//; ta' demo/prepare.sh | grep '^"$mkrom" ' |
    sed 's/^"$mkrom"/mkrom/; s|"$run/\([^"]*\)"|\1|'
  printf '%s\n' 'set MERIDOX_MACHINE=%~dp0DEMO.TXT' 'meridox %*' 'exit /b %ERRORLEVEL%'
} | crlf >"$out/DEMO.CMD"
(cd "$out" && sha256sum meridox.exe mkrom.exe README.TXT MACHINE.TXT DEMO.TXT DEMO.CMD LICENSE.TXT >SHA256SUMS)
rm -f "$dir/$zip_name"
(cd "$stage" && zip -q -X -r "$dir/$zip_name" "$folder")
for f in meridox.exe mkrom.exe "$zip_name"; do
  printf '%-44s %9d bytes\n' "$dir/$f" "$(stat -c %s "$dir/$f")"
done
