#!/bin/bash
# A terminal that goes away ends the program, and nothing spins meanwhile. The
# tmux session is killed under the program: with a SIGHUP (the pane is its
# controlling terminal) and without one (a session of its own, SIGHUP
# ignored as under nohup), at the menus, during a download into a drive
# that stays busy 4 s, and while File, Dos CMD runs a command. The download still completes; the process ends; its
# CPU time (/proc/PID/stat) from the hang-up to its end stays far below the
# wall time, which a loop on the dead terminal would use up.
# Arguments: <meridox> <source-dir> <binary-dir>
set -u
. "$(dirname "$0")/demo_lib.bash"

image=$run/CRW4816A.BIN
cat >"$work/slow.txt" <<DESC
primary-master cdrw vendor="TALVERO " product="CRW-4816A       " revision="1.00" flash=pm.flash busy=4000
DESC
tick=$(getconf CLK_TCK)

# user + system CPU ticks of a live process; nothing once it ended (a zombie too)
cpu_ticks() { awk '$3 != "Z" {print $14 + $15}' "/proc/$1/stat" 2>/dev/null; }

# Starts the program in a pane. own: a session of its own, SIGHUP ignored;
# its status goes to $work/status. Otherwise as start_pane does.
start() {  # how [meridox arguments...]
  local how=$1 args="" a
  shift
  for a in "$@"; do args+=" $(printf %q "$a")"; done
  rm -f "$work/pid" "$work/status" "$work"/*.flash
  if [ "$how" = own ]; then
    cat >"$work/pane.sh" <<SCRIPT
cd $(printf %q "$run")
trap '' HUP
MERIDOX_MACHINE=$(printf %q "$work/slow.txt") setsid -w sh -c 'echo \$\$ >"\$0"; exec "\$@"' \
  $(printf %q "$work/pid") $(printf %q "$meridox")$args
echo \$? >$(printf %q "$work/status")
SCRIPT
    t new-session -d -x 80 -y 25 -s m "sh $work/pane.sh" || fail "tmux could not start a session"
  else
    machine=$work/slow.txt start_pane "$@"
  fi
}

# Kills the session and waits for the program to end; fails when it does not
# end within 30 s or used more than half a core meanwhile.
hang_up() {  # case
  local pid before last i
  pid=$(program_pid)
  before=$(cpu_ticks "$pid")
  [ -n "$before" ] || fail "$1: the program is not running"
  t kill-session -t m
  last=$before
  for ((i = 0; i < 300; ++i)); do
    now=$(cpu_ticks "$pid") || now=
    [ -z "$now" ] && break
    last=$now
    sleep 0.1
  done
  [ "$i" -lt 300 ] || { kill -KILL "$pid"; fail "$1: the program did not end within 30 s"; }
  local used=$((last - before)) wall=$((i * tick / 10))
  echo "$1: $used ticks of CPU in about $wall ticks after the hang-up ($tick a second)"
  [ $((used * 2)) -le $((wall + tick / 2)) ] || fail "$1: the program used $used ticks of CPU in $wall ticks"
}

status_is() {  # case status: the status the pane's shell wrote
  local i
  for ((i = 0; i < 50; ++i)); do
    [ -s "$work/status" ] && break
    sleep 0.1
  done
  [ "$(cat "$work/status" 2>/dev/null)" = "$2" ] || fail "$1: status $(cat "$work/status" 2>/dev/null), not $2"
}

open_download() {
  wait_for "File Menu of MERIDOX"
  t send-keys -t m l
  wait_for "│ Dump DATA Buffer      │"
  t send-keys -t m f
  wait_for "DOWNLOAD .. Wait"
}

for how in signal own; do
  # ---- at the menus ----
  start $how CRW4816A.BIN
  wait_for "File Menu of MERIDOX"
  hang_up "$how, menus"
  [ $how = own ] && status_is "$how, menus" 1
  # ---- during a download: it completes first ----
  start $how CRW4816A.BIN
  open_download
  hang_up "$how, download"
  cmp -s "$image" "$work/pm.flash" || fail "$how, download: the flash does not hold the whole image"
  [ $how = own ] && status_is "$how, download" 1
  # ---- during File, Dos CMD: the command's group gets SIGHUP, the program
  # ends within a second or two (a command that ignores SIGHUP, as under
  # nohup, is left running) ----
  start $how CRW4816A.BIN
  wait_for "File Menu of MERIDOX"
  t send-keys -t m f
  wait_for "Dos CMD"
  t send-keys -t m d
  wait_for "INPUT DOS COMMAND"
  rm -f "$run/cmd.pid"
  t send-keys -t m 'echo $$ >cmd.pid; exec sleep 12' Enter
  for ((i = 0; i < 100; ++i)); do [ -s "$run/cmd.pid" ] && break; sleep 0.05; done
  command_pid=$(cat "$run/cmd.pid" 2>/dev/null) || fail "$how, Dos CMD: the command did not start"
  began=$(date +%s%N)
  hang_up "$how, Dos CMD"
  took=$((($(date +%s%N) - began) / 1000000))
  echo "$how, Dos CMD: ended $took ms after the hang-up"
  [ "$took" -lt 3000 ] || fail "$how, Dos CMD: the program ended $took ms after the hang-up"
  if [ $how = signal ]; then
    for ((i = 0; i < 20; ++i)); do kill -0 "$command_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$command_pid" 2>/dev/null && fail "$how, Dos CMD: the command outlived its SIGHUP by 2 s"
  else
    kill "$command_pid" 2>/dev/null
    status_is "$how, Dos CMD" 1
  fi
done
echo "PASS"
