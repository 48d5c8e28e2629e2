#!/usr/bin/env bash
# Sets up, builds and starts MERIDOX on the simulated demo PC with sample ROM files.
. "$(dirname "$0")/stop-on-failure.bash"
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build -DMERIDOX_TESTS=OFF -DMERIDOX_BENCH=OFF
bash demo/prepare.sh build
cd demo/run
# With no arguments, start with the sample ROM file loaded.
[ $# -gt 0 ] || set -- CRW4816A.BIN
MERIDOX_MACHINE="$PWD/machine.txt" exec ../../build/meridox "$@"
