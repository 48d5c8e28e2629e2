# Shared by the tmux tests that run the real program on a private copy of the
# demo PC. Source it with: <meridox> <source-dir> <binary-dir> as "$@".
# Sets: meridox, run (the demo directory); defines start_pane, program_pid and
# file_row, with everything of tmux_lib.bash.
meridox=${1:?path to meridox}
src=${2:?source directory}
bin=${3:?binary directory}

for f in "$meridox" "$bin/mkrom"; do
  [ -x "$f" ] || { echo "FAIL: $f is not built (cmake --build <dir> --target meridox mkrom)"; exit 1; }
done
meridox=$(cd "$(dirname "$meridox")" && pwd)/$(basename "$meridox")

. "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.bash"

# prepare.sh writes next to itself, so a copy keeps the source tree clean.
mkdir "$work/demo"
cp "$src/demo/machine.txt" "$src/demo/prepare.sh" "$work/demo/"
bash "$work/demo/prepare.sh" "$bin" >"$work/prepare.log" 2>&1 || {
  echo "FAIL: demo/prepare.sh failed:"
  cat "$work/prepare.log"
  exit 1
}
run=$work/demo/run

# Starts the program in the demo directory in an 80x25 pane; the pane prints
# the exit status and the terminal modes, and then stays. The program's
# process id goes to $work/pid. machine (default $run/machine.txt) names the
# machine description, redirect (default none) redirects its output.
start_pane() {  # meridox arguments...
  local args="" a
  for a in "$@"; do args+=" $(printf %q "$a")"; done
  rm -f "$work/pid"
  cat >"$work/pane.sh" <<SCRIPT
cd $(printf %q "$run")
MERIDOX_MACHINE=$(printf %q "${machine:-$run/machine.txt}") COLORTERM=truecolor \
  sh -c 'echo \$\$ >"\$0"; exec "\$@"' $(printf %q "$work/pid") $(printf %q "$meridox")$args ${redirect:-}
echo "EXIT=\$?"
echo "MODES=\$(stty -a | tr ' ;' '\n\n' | grep -xE -- '-?(icanon|echo|isig|icrnl)' | tr '\n' ' ')"
sleep 600
SCRIPT
  t new-session -d -x 80 -y 25 -s m "sh $work/pane.sh" || fail "tmux could not start a session"
}

# The process id of the program that start_pane started.
program_pid() {
  local i
  for ((i = 0; i < 100; ++i)); do
    [ -s "$work/pid" ] && { cat "$work/pid"; return 0; }
    sleep 0.05
  done
  fail "the program's process id was not written"
}

# The 16 bytes at a file offset as the program prints a buffer row:
# "(000x0) 4E 1B ..." (upper-case hex).
file_row() {  # file offset
  printf '(%05X) %s' "$2" "$(od -An -v -tx1 -j "$2" -N 16 "$1" | tr a-f A-F | xargs)"
}
