#!/usr/bin/env bash
# The Windows stage: the Windows back end's unit tests (test_windows.exe) and
# meridox.exe in tmux, both under Wine, in a Wine prefix of their own made
# once per run. The tmux tests compare with the Linux build's program.
#   bash tests/windows/run.sh WINDOWS_BUILD_DIR LINUX_BUILD_DIR
. "$(dirname "$0")/../../scripts/stop-on-failure.bash"
cd "$(dirname "$0")/../.."
winbuild=${1:?usage: run.sh WINDOWS_BUILD_DIR LINUX_BUILD_DIR}
linuxbuild=${2:?usage: run.sh WINDOWS_BUILD_DIR LINUX_BUILD_DIR}
. scripts/packages.bash
install_packages wine wine64 tmux
cmake --build "$linuxbuild" -j2 --target meridox mkrom >/dev/null

scratch=$(mktemp -d "${TMPDIR:-/tmp}/meridox-wine-XXXXXX")
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all
echo "wine: preparing a prefix"
wineboot -i >/dev/null 2>&1
# Windows without a display (the hidden window that holds logoff's reason is made).
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
wineserver -w

failures=0
echo "wine: test_windows.exe"
wine "$winbuild/test_windows.exe" --gtest_brief=1 || failures=$((failures + 1))
for script in tests/windows/tmux/wine_*.sh; do
  echo "wine: $(basename "$script")"
  bash "$script" "$winbuild" "$PWD" "$linuxbuild" || failures=$((failures + 1))
done
wineserver -k >/dev/null 2>&1 || true
[ $failures -eq 0 ] || { echo "wine: $failures failed"; exit 1; }
echo "wine: all passed"
