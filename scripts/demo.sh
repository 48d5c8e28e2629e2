#!/usr/bin/env bash
# Sets up, builds and starts MERIDOX on the simulated demo PC with sample ROM files.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build
bash demo/prepare.sh build
cd demo/run
MERIDOX_MACHINE="$PWD/machine.txt" exec ../../build/meridox "$@"
