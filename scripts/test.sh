#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build, then once more under
# AddressSanitizer and UndefinedBehaviorSanitizer.
. "$(dirname "$0")/stop-on-failure.bash"
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build -DMERIDOX_TESTS=ON -DMERIDOX_BENCH=ON
(cd build && ctest --output-on-failure -j2)
# The Debian package: its files, its man page, and the installed programs run.
bash scripts/package.sh build
# MERIDOX.EXE, the DOS build, in DOSBox-X (tests/dos).
bash tests/dos/run.sh build
# meridox.exe, the Windows build, under Wine: its back end's tests and the program in tmux (tests/windows).
bash scripts/build-windows.sh build-windows -DMERIDOX_TESTS=ON
bash tests/windows/run.sh build-windows build
bash scripts/build.sh build-asan -DMERIDOX_SANITIZE=ON -DMERIDOX_TESTS=ON -DMERIDOX_BENCH=OFF
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j2)
# MERIDOX on a QEMU PC through the real port back end, against drives we did not write.
MERIDOX_WINDOWS_EXE=$PWD/build-windows/meridox.exe bash tests/qemu/run.sh build-qemu
# The boot stick's image on QEMU PCs: BIOS, UEFI with Secure Boot, the screen.
bash tests/qemu/stick.sh build-qemu-stick
# The ROM readers and the machine-description parser under libFuzzer, ASan and UBSan.
bash scripts/fuzz.sh
