#!/bin/bash
# What a script and a terminal can trust, on the real binary. Runs that cannot
# show their menus (no terminal; on a terminal, TERM unset or dumb) do
# nothing but print one line, naming a mistyped /RUN, and end with status 3,
# as configuration errors do. Output that is not a terminal has LF line ends.
# A terminal without colours (vt100) or NO_COLOR gets the menus in bold and
# reverse video, without one colour code.
# Arguments: <meridox> <source-dir> <binary-dir>
set -u
. "$(dirname "$0")/demo_lib.bash"

needs="MERIDOX's menus need a terminal that can move the cursor; FILE /RUN needs none."
mkdir "$work/flashdir"
printf 'primary-master cdrw flash=%s\n' "$work/flashdir" >"$work/dirflash.txt"

# ---- Without a terminal: case | environment | arguments | status | the output ----
while IFS='|' read -r name envs args status out; do
  [ -z "$name" ] && continue
  got=$(cd "$run" && env MERIDOX_MACHINE="$run/machine.txt" $envs "$meridox" $args </dev/null 2>&1)
  st=$?
  [ "$st" = "$status" ] || fail "$name: status $st, not $status; it said: $got"
  [ "$got" = "$out" ] || fail "$name: said '$got', not '$out'"
done <<CASES
no arguments|||3|$needs
a file|| CRW4816A.BIN|3|$needs
a mistyped /RUN|| CRW4816A.BIN /RNU|3|/RNU is not /RUN. $needs
MERIDOX_MACHINE empty|MERIDOX_MACHINE=| CRW4816A.BIN /RUN|3|MERIDOX_MACHINE is set but empty; unset it to use this PC's drives.
MERIDOX_MACHINE a folder|MERIDOX_MACHINE=$work/flashdir| CRW4816A.BIN|3|$work/flashdir: cannot read the machine description (it is a directory)
a folder as flash file|MERIDOX_MACHINE=$work/dirflash.txt| CRW4816A.BIN /RUN|3|$work/dirflash.txt:1: flash file $work/flashdir is a directory
CASES

# ---- A log of an unattended run: plain LF lines a script can grep ----
(cd "$run" && MERIDOX_MACHINE="$run/machine.txt" "$meridox" CRW4816A.BIN /RUN >"$work/log" 2>&1 </dev/null)
[ $? = 1 ] || fail "the unattended run did not end with status 1: $(cat "$work/log")"
grep -qx 'DOWNLOAD OK !! RESET YOUR PC !!' "$work/log" || fail "no line is exactly the closing line: $(cat -A "$work/log")"
grep -q $'\r' "$work/log" && fail "the log has carriage returns: $(cat -A "$work/log")"

# ---- On a terminal: case | environment (env arguments) | status or the menus ----
pane_run() {  # env arguments...
  local a args=""
  for a in "$@"; do args+=" $(printf %q "$a")"; done
  cat >"$work/pane.sh" <<SCRIPT
cd $(printf %q "$run")
env$args MERIDOX_MACHINE=$(printf %q "$run/machine.txt") $(printf %q "$meridox") CRW4816A.BIN
echo "EXIT=\$?"
sleep 600
SCRIPT
  t new-session -d -x 80 -y 25 -s m "sh $work/pane.sh" || fail "tmux could not start a session"
}
while IFS='|' read -r name envs expect; do
  [ -z "$name" ] && continue
  pane_run $envs
  if [ "$expect" = menus ]; then
    wait_for "File Menu of MERIDOX"
    # (39 and 49 are the default colours, which tmux writes for plain cells)
    sgr=$(coloured | grep -o $'\e\\[[0-9;]*m' | sort -u | tr '\n' ' ')
    grep -qE $'\e\\[([0-9]+;)*(3[0-8]|4[0-8]|9[0-7]|10[0-7])(;|m)' <<<"$sgr" && fail "$name: colour codes on screen: $sgr"
    grep -q $'\e\\[7m\\|;7m' <<<"$sgr" || fail "$name: no reverse video on screen: $sgr"
    leave
  else
    wait_for "EXIT=3"
    expect "$needs"
    screen | grep -q "MERIDOX O1" && fail "$name: the program started anyway"
  fi
  t kill-server
done <<CASES
TERM unset|-u TERM|3
TERM dumb|TERM=dumb|3
vt100|TERM=vt100|menus
NO_COLOR|NO_COLOR=1 COLORTERM=truecolor|menus
CASES
echo "PASS"
