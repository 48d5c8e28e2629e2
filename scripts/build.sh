#!/usr/bin/env bash
# Configures and builds into build/ (or $1 with extra cmake arguments after it).
. "$(dirname "$0")/stop-on-failure.bash"
cd "$(dirname "$0")/.."
dir=${1:-build}; shift || true
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)"
