#!/bin/bash
# "meridox CRW4816A.BIN /RUN" on the demo PC: in tmux it flashes both
# CRW-4816A drives, leaves the other model alone and ends on the normal screen
# with each drive's download line and the closing line below the report,
# status 1; with stdout a file or a pipe it does the same, writing each line
# as its drive ends.
# Arguments: <meridox> <source-dir> <binary-dir>
set -u
. "$(dirname "$0")/demo_lib.bash"

image=$run/CRW4816A.BIN
flashed_ok() {  # how: both CRW-4816A flashes hold the image, the CRW-2410B's does not
  local f
  for f in pm.flash sm.flash; do
    cmp -s "$image" "$run/$f" || fail "$1: $f does not hold the image"
  done
  if [ -e "$run/ss.flash" ] && cmp -s "$image" "$run/ss.flash"; then fail "$1: the CRW-2410B was flashed"; fi
}
fresh_drives() { rm -f "$run"/*.flash; }

# ---- on a terminal ----
fresh_drives
start_pane CRW4816A.BIN /RUN
wait_for "SELECT DRIVE [Primary   Master] TALVERO CRW-4816A       1.00"
wait_for "DOWNLOAD .. Wait"
wait_for "EXIT=1" 40
[ "$(t display -p -t m '#{alternate_on}')" = 0 ] || fail "the pane is still on the alternate screen"
screen | grep -qF "FLASH DOWNLOAD TALVERO CD-RW DRIVE" && fail "the main screen is still shown after the run"
expect "Found 3 Drive(s)"
# The download lines, the closing line, then the status: nothing else in
# between but blank lines.
tail_lines=$(screen | sed -n '/SELECT DRIVE/,/^EXIT=/p' | grep -v '^ *$')
expected="SELECT DRIVE [Primary   Master] TALVERO CRW-4816A       1.00
[Primary   Master] TALVERO CRW-4816A       1.00 OK
[Secondary Master] TALVERO CRW-4816A       1.00 OK
DOWNLOAD OK !! RESET YOUR PC !!
EXIT=1"
[ "$tail_lines" = "$expected" ] ||
  fail "the run did not end with the two download lines, the closing line and status 1"
flashed_ok "terminal run"
t kill-server

# ---- stdout a file (stdin not a terminal either) ----
fresh_drives
(cd "$run" && MERIDOX_MACHINE="$run/machine.txt" timeout 60 "$meridox" CRW4816A.BIN /RUN \
   </dev/null >"$work/out.txt" 2>"$work/err.txt")
status=$?
show_out() { echo "--- stdout:"; cat -A "$work/out.txt"; echo "--- stderr:"; cat "$work/err.txt"; }
[ $status -eq 1 ] || { show_out; fail "redirected run: exit status $status, expected 1"; }
lines=$(tr -d '\r' <"$work/out.txt" | grep -v '^ *$' | sed -n '/^SELECT DRIVE/,$p')
expected="SELECT DRIVE [Primary   Master] TALVERO CRW-4816A       1.00
[Primary   Master] TALVERO CRW-4816A       1.00 OK
[Secondary Master] TALVERO CRW-4816A       1.00 OK
DOWNLOAD OK !! RESET YOUR PC !!"
[ "$lines" = "$expected" ] || { show_out; fail "redirected run: the lines after the report are not the two download lines and the closing line"; }
grep -qF "[00][EB][14] Secondary Slave  OK : TALVERO CRW-2410B       0.90" "$work/out.txt" ||
  { show_out; fail "redirected run: the start-up report is missing"; }
grep -q $'\e' "$work/out.txt" && { show_out; fail "redirected run: terminal control sequences in the output"; }
flashed_ok "redirected run"

# ---- stdout a pipe, run from the terminal ----
fresh_drives
cat >"$work/pane.sh" <<SCRIPT
cd $(printf %q "$run")
MERIDOX_MACHINE=$(printf %q "$run/machine.txt") $(printf %q "$meridox") CRW4816A.BIN /RUN | cat -v
echo "PIPE-EXIT=\${PIPESTATUS[0]}"
sleep 600
SCRIPT
t new-session -d -x 80 -y 25 -s m "bash $work/pane.sh" || fail "tmux could not start a session"
wait_for "PIPE-EXIT=" 40
expect "[Primary   Master] TALVERO CRW-4816A       1.00 OK" \
       "[Secondary Master] TALVERO CRW-4816A       1.00 OK" \
       "DOWNLOAD OK !! RESET YOUR PC !!" "PIPE-EXIT=1"
flashed_ok "piped run"

echo "PASS: unattended download on a terminal, into a file and into a pipe"
