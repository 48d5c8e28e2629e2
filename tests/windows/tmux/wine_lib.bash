# Shared by the Wine tests: meridox.exe under Wine in an 80x25 tmux pane on a
# private copy of the demo PC, next to the Linux build's program.
# Source it with: <windows-build-dir> <source-dir> <linux-build-dir> as "$@";
# WINEPREFIX must name a prepared prefix (tests/windows/run.sh makes one).
# Sets: exe (meridox.exe), probe, linux (the Linux meridox), run (the demo
# directory); defines start_wine, start_linux and the helpers of tmux_lib.bash.
winbuild=$(cd "${1:?windows build directory}" && pwd)
src=$(cd "${2:?source directory}" && pwd)
bin=$(cd "${3:?linux build directory}" && pwd)
: "${WINEPREFIX:?WINEPREFIX names a prepared Wine prefix}"
export WINEDEBUG=-all
exe=$winbuild/meridox.exe
probe=$winbuild/consoleprobe.exe
linux=$bin/meridox
for f in "$exe" "$probe" "$linux" "$bin/mkrom"; do
  [ -f "$f" ] || { echo "FAIL: $f is not built"; exit 1; }
done

. "$src/tests/tmux/tmux_lib.bash"

mkdir "$work/demo"
cp "$src/demo/machine.txt" "$src/demo/prepare.sh" "$work/demo/"
bash "$work/demo/prepare.sh" "$bin" >"$work/prepare.log" 2>&1 || {
  echo "FAIL: demo/prepare.sh failed:"
  cat "$work/prepare.log"
  exit 1
}
run=$work/demo/run

# A Windows path of a file here (Wine's Z: is the root).
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# Starts meridox.exe with the arguments in pane $1 (80x25), in the demo
# directory, through a batch file that runs the console probe before and
# after it (into $work/before.txt and $work/after.txt) and then prints
# EXIT=<status>. machine (default $run/machine.txt) names the description.
start_wine() {  # pane meridox-arguments...
  local name=$1 args="" a
  shift
  for a in "$@"; do args+=" $a"; done
  printf '%s\r\n' "@echo off" \
    "\"$(winpath "$probe")\" > \"$(winpath "$work/before.txt")\"" \
    "\"$(winpath "$exe")\"$args" \
    "set STATUS=%ERRORLEVEL%" \
    "\"$(winpath "$probe")\" > \"$(winpath "$work/after.txt")\"" \
    "echo EXIT=%STATUS%" >"$work/run-$name.bat"
  cat >"$work/pane-$name.sh" <<SCRIPT
cd $(printf %q "$run")
MERIDOX_MACHINE=$(printf %q "$(winpath "${machine:-$run/machine.txt}")") MERIDOX_HISTORY=$(printf %q "$(winpath "$work/history.txt")") \
  wine cmd /c $(printf %q "$(winpath "$work/run-$name.bat")")
sleep 600
SCRIPT
  t new-session -d -x 80 -y 25 -s "$name" "sh $work/pane-$name.sh" || fail "tmux could not start a session"
}

# The Linux build on the same demo PC in pane $1, on the Linux console's
# terminal type: it sends each attribute colour as its own standard colour,
# as a Windows console does.
start_linux() {  # pane meridox-arguments...
  local name=$1 args="" a
  shift
  for a in "$@"; do args+=" $(printf %q "$a")"; done
  cat >"$work/pane-$name.sh" <<SCRIPT
cd $(printf %q "$run")
TERM=linux MERIDOX_MACHINE=$(printf %q "${machine:-$run/machine.txt}") $(printf %q "$linux")$args
echo "EXIT=\$?"
sleep 600
SCRIPT
  t new-session -d -x 80 -y 25 -s "$name" "sh $work/pane-$name.sh" || fail "tmux could not start a session"
}
