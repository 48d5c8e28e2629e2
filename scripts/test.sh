#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build, then once more under
# AddressSanitizer and UndefinedBehaviorSanitizer. Each stage ends with a
# line of its wall time, for docs/testing.md's table.
. "$(dirname "$0")/stop-on-failure.bash"
cd "$(dirname "$0")/.."
stage() {
  local name=$1 start=$SECONDS status=0
  shift
  "$@" || status=$?
  if ((status)); then
    echo "=== stage $name failed with status $status after $((SECONDS - start)) s" >&2
    exit "$status"
  fi
  echo "=== stage $name: $((SECONDS - start)) s"
}
stage setup bash scripts/setup.sh
stage build bash scripts/build.sh build -DMERIDOX_TESTS=ON -DMERIDOX_BENCH=ON
stage ctest bash -c 'cd build && ctest --output-on-failure -j2'
# The Debian package: its files, its man page, and the installed programs run.
stage package bash scripts/package.sh build
# MERIDOX.EXE, the DOS build, in DOSBox-X (tests/dos).
stage dos bash tests/dos/run.sh build
# meridox.exe, the Windows build, under Wine: its back end's tests and the program in tmux (tests/windows).
stage windows-build bash scripts/build-windows.sh build-windows -DMERIDOX_TESTS=ON
stage wine bash tests/windows/run.sh build-windows build
stage asan-build bash scripts/build.sh build-asan -DMERIDOX_SANITIZE=ON -DMERIDOX_TESTS=ON -DMERIDOX_BENCH=OFF
stage asan-ctest bash -c 'cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j2'
# MERIDOX on a QEMU PC through the real port back end, against drives we did not write.
stage qemu env MERIDOX_WINDOWS_EXE="$PWD/build-windows/meridox.exe" bash tests/qemu/run.sh build-qemu
# The boot stick's image on QEMU PCs: BIOS, UEFI with Secure Boot, the screen.
stage stick bash tests/qemu/stick.sh build-qemu-stick
# The ROM readers and the machine-description parser under libFuzzer, ASan and UBSan.
stage fuzz bash scripts/fuzz.sh
echo "=== all stages passed in $SECONDS s"
