#!/usr/bin/env bash
# Installs what building and testing MERIDOX needs on Debian 12 (idempotent).
. "$(dirname "$0")/stop-on-failure.bash"
. "$(dirname "$0")/packages.bash"
# libsystemd-dev: sd-bus for logind's sleep hold; dbus-daemon: the private bus of its tests.
# python3: a JSON parser for the --json tests; clang-format: the sources' style test.
install_packages build-essential cmake libgtest-dev libncurses-dev tmux binutils clang libclang-rt-14-dev \
  libsystemd-dev dbus-daemon python3 clang-format
