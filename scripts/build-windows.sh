#!/usr/bin/env bash
# Cross-compiles meridox.exe for 64-bit Windows with mingw-w64 into build-windows/ (or $1, with extra cmake
# arguments after it), and packs meridox-VERSION-windows-x64.zip with mkrom.exe and README.TXT.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.bash
install_packages cmake g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 zip
dir=${1:-build-windows}; shift || true
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$dir" -j2 --target meridox mkrom
