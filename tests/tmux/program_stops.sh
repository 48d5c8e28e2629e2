#!/bin/bash
# Nothing interrupts a flash. With drives that stay busy a few seconds after
# the data: Ctrl+C typed during "DOWNLOAD .. Wait" is swallowed and the
# download completes; SIGTERM, SIGHUP, SIGUSR1, SIGALRM and SIGPWR sent
# during it wait until it has ended, then the program leaves with the
# terminal restored; SIGUSR2 at the menus ends the program with the terminal
# restored; kill -TSTP puts the terminal back for the shell and fg takes it
# again, redrawn and in raw mode; an unattended
# run of two drives told to stop during the first download flashes the first
# whole, leaves the second untouched and ends with status 2, on a terminal
# and with stdout a file (SIGINT, SIGTERM, SIGHUP).
# Arguments: <meridox> <source-dir> <binary-dir>
set -u
. "$(dirname "$0")/demo_lib.bash"

image=$run/CRW4816A.BIN
model="TALVERO CRW-4816A       1.00"
cat >"$work/slow.txt" <<DESC
primary-master   cdrw vendor="TALVERO " product="CRW-4816A       " revision="1.00" flash=pm.flash busy=4000
secondary-master cdrw vendor="TALVERO " product="CRW-4816A       " revision="1.00" flash=sm.flash busy=4000
DESC
machine=$work/slow.txt

alive() { kill -0 "$1" 2>/dev/null; }
restored() {  # how: the normal screen, cursor shown, the terminal modes as before
  [ "$(t display -p -t m '#{alternate_on}')" = 0 ] || fail "$1: the pane is still on the alternate screen"
  [ "$(t display -p -t m '#{cursor_flag}')" = 1 ] || fail "$1: the cursor is hidden"
  screen | grep -qF "FLASH DOWNLOAD TALVERO CD-RW DRIVE" && fail "$1: the main screen is still shown"
  local modes
  modes=$(screen | sed -n 's/^MODES=//p')
  for m in icanon echo isig icrnl; do
    [[ " $modes " == *" $m "* ]] || fail "$1: terminal mode $m not restored ($modes)"
  done
}
start_download() {  # opens the image's download from the menus
  rm -f "$work"/*.flash
  start_pane CRW4816A.BIN
  wait_for "File Menu of MERIDOX"
  t send-keys -t m l
  wait_for "│ Dump DATA Buffer      │"
  t send-keys -t m f
  wait_for "DOWNLOAD .. Wait"
}

# ---- Ctrl+C is a key: swallowed during the download, of no effect after ----
start_download
pid=$(program_pid)
for i in 1 2 3; do t send-keys -t m C-c; sleep 0.2; done
wait_for "DOWNLOAD COMPLETE !!" 30
alive "$pid" || fail "Ctrl+C ended the program"
cmp -s "$image" "$work/pm.flash" || fail "Ctrl+C: the flash does not hold the image"
t send-keys -t m Escape
wait_gone "DOWNLOAD COMPLETE !!"
t send-keys -t m C-c
sleep 0.5
alive "$pid" || fail "Ctrl+C at the menu ended the program"
expect "FLASH DOWNLOAD Menu of MERIDOX"
leave
restored "after Ctrl+C"
t kill-server

# ---- SIGTERM, SIGHUP and the other signals that end a process wait for the
# download, then the program leaves ----
for sig in TERM HUP USR1 ALRM PWR; do
  start_download
  kill -$sig "$(program_pid)"
  wait_for "EXIT=" 30
  cmp -s "$image" "$work/pm.flash" || fail "SIG$sig: the flash does not hold the image"
  expect "[Primary   Master] $model OK" "DOWNLOAD STOPPED !! 1 DRIVE(S) FLASHED" "EXIT=1"
  restored "SIG$sig"
  t kill-server
done

# ---- An unattended run of two drives stopped during the first download ----
unattended_stopped() {  # how
  cmp -s "$image" "$work/pm.flash" || fail "$1: the first drive does not hold the whole image"
  [ -e "$work/sm.flash" ] && fail "$1: the second drive was flashed"
  return 0
}
rm -f "$work"/*.flash
start_pane CRW4816A.BIN /RUN
wait_for "DOWNLOAD .. Wait"
kill -TERM "$(program_pid)"
wait_for "EXIT=" 30
unattended_stopped "terminal"
tail_lines=$(screen | sed -n '/^SELECT DRIVE/,/^EXIT=/p' | grep -v '^ *$' | sed 1d)
[ "$tail_lines" = "[Primary   Master] $model OK
DOWNLOAD STOPPED !! 1 DRIVE(S) FLASHED
EXIT=2" ] || fail "terminal: the run did not end with the first drive's line, the stopped line and status 2"
restored "unattended SIGTERM"
t kill-server

# Stdout a file (stdin still the pane's terminal, so SIGINT is not ignored):
# no screen to watch, so the signal goes a while into the first drive's
# 4-second busy time.
for sig in INT TERM HUP; do
  rm -f "$work"/*.flash "$work/out.txt"
  redirect=">$(printf %q "$work/out.txt")" start_pane CRW4816A.BIN /RUN
  pid=$(program_pid)
  for ((i = 0; i < 200; ++i)); do grep -q "SELECT DRIVE" "$work/out.txt" 2>/dev/null && break; sleep 0.05; done
  sleep 2
  alive "$pid" || fail "SIG$sig into a file: the run ended before the signal"
  kill -$sig "$pid"
  wait_for "EXIT=" 30
  expect "EXIT=2"
  unattended_stopped "SIG$sig into a file"
  lines=$(tr -d '\r' <"$work/out.txt" | sed -n '/^SELECT DRIVE/,$p' | grep -v '^ *$' | sed 1d)
  [ "$lines" = "[Primary   Master] $model OK
DOWNLOAD STOPPED !! 1 DRIVE(S) FLASHED" ] || { cat "$work/out.txt"; fail "SIG$sig into a file: wrong lines"; }
  t kill-server
done

# ---- /RUN into a pipe whose reader goes away during the first download: the
# download goes on to its end, the second drive is not started, status 2 ----
rm -f "$work"/*.flash
(cd "$run" && MERIDOX_MACHINE=$machine "$meridox" CRW4816A.BIN /RUN 2>"$work/err") |
  { while read -r line; do case $line in "SELECT DRIVE"*) break ;; esac; done; }
st=${PIPESTATUS[0]}
[ "$st" = 2 ] || fail "/RUN to a reader gone during the download: status $st, not 2"
unattended_stopped "/RUN to a reader gone"
[ -s "$work/err" ] && fail "/RUN to a reader gone: said '$(cat "$work/err")'"

# ---- At the menus a signal that ends a process puts the terminal back ----
start_pane CRW4816A.BIN
wait_for "FLASH DOWNLOAD TALVERO CD-RW DRIVE"
kill -USR2 "$(program_pid)"
wait_for "EXIT=140"
restored "SIGUSR2 at the menus"
t kill-server

# ---- Stopped from a shell with job control (kill -TSTP, then fg): the shell's
# terminal while stopped, the program's again, redrawn, after fg ----
rm -f "$work/pid"
t new-session -d -x 80 -y 25 -s m "env -i PATH=$PATH HOME=$work TERM=screen LC_ALL=C.UTF-8 PS1='$ ' bash --norc --noprofile -i"
wait_for '$'
t send-keys -t m "cd $(printf %q "$run") && MERIDOX_HISTORY=$work/history MERIDOX_MACHINE=$run/machine.txt sh -c 'echo \$\$ >$work/pid; exec \"\$@\"' x $meridox CRW4816A.BIN; echo EXIT=\$?" Enter
wait_for "FLASH DOWNLOAD TALVERO CD-RW DRIVE"
pid=$(program_pid)
kill -TSTP "$pid"
wait_for "Stopped"
[ "$(t display -p -t m '#{alternate_on}')" = 0 ] || fail "SIGTSTP: stopped on the alternate screen"
[ "$(t display -p -t m '#{mouse_any_flag}')" = 0 ] || fail "SIGTSTP: stopped with mouse reporting on"
[ "$(t display -p -t m '#{cursor_flag}')" = 1 ] || fail "SIGTSTP: stopped with the cursor hidden"
t send-keys -t m "fg" Enter
wait_for "FLASH DOWNLOAD TALVERO CD-RW DRIVE"
[ "$(t display -p -t m '#{alternate_on}')" = 1 ] || fail "fg: not on the alternate screen again"
[ "$(t display -p -t m '#{mouse_any_flag}')" = 1 ] || fail "fg: mouse reporting is not on again"
screen | grep -q "Stopped" && fail "fg: the screen was not redrawn"
# Raw mode again: one Escape, no Enter, opens the exit box.
t send-keys -t m Escape
wait_for "Exit MERIDOX Program ?"
t send-keys -t m Enter
# (The shell printed EXIT=148 when the job stopped; fg's status is the program's.)
wait_gone "Exit MERIDOX Program ?"
t send-keys -t m "echo FG=\$?" Enter
wait_for "FG=1" 30
alive "$pid" && fail "the program did not end"
t kill-server

echo "PASS: Ctrl+C and every signal that ends a process never interrupt a download; stop and fg put the terminal back and take it again"
