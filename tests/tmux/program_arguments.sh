#!/bin/bash
# What a mistyped command line and a lost standard output give, on the real
# programs: a first argument that looks like an option but is none ends with
# one line on standard error and status 3 before any drive is looked at (the
# machine description named does not exist, so any probing would say so); a
# file of such a name stays reachable. Output that cannot be written (a full
# disk, a closed descriptor) is a failure with one line, as the GNU tools do;
# a reader that has gone ends --list and --history silently by SIGPIPE.
# The tools name a wrong argument in one line; the stick's init refuses to
# boot anything but the stick.
# Arguments: <meridox> <source-dir> <binary-dir>
set -u
. "$(dirname "$0")/demo_lib.bash"
for f in simcheck meridox-init usbdrive; do
  [ -x "$bin/$f" ] || fail "$bin/$f is not built"
done
nowhere=$work/no-such-machine.txt
unknown() { echo "meridox: unknown option '$1' (meridox --help lists them)"; }

# ---- meridox's first argument: arguments | status | standard error ----
while IFS='|' read -r args status err; do
  [ -z "$args" ] && continue
  out=$(cd "$run" && MERIDOX_MACHINE=$nowhere "$meridox" $args </dev/null 2>"$work/err")
  st=$?
  [ "$st" = "$status" ] || fail "meridox $args: status $st, not $status; it said: $out $(cat "$work/err")"
  [ "$(cat "$work/err")" = "$err" ] || fail "meridox $args: said '$(cat "$work/err")', not '$err'"
  [ -z "$out" ] || fail "meridox $args: wrote '$out' on standard output"
done <<CASES
-v|3|$(unknown -v)
-V CRW4816A.BIN|3|$(unknown -V)
--HELP|3|$(unknown --HELP)
/h|3|$(unknown /h)
-?|3|$(unknown -?)
--LIST|3|$(unknown --LIST)
--lsit|3|$(unknown --lsit)
--list-drives|3|$(unknown --list-drives)
/RUN CRW4816A.BIN|3|meridox: /RUN comes after the file: meridox FILE /RUN
/run CRW4816A.BIN|3|meridox: /run comes after the file: meridox FILE /RUN
CASES

# Known options and file names go on to the machine (which does not exist here).
for args in "-N CRW4816A.BIN /RUN" "-n CRW4816A.BIN /RUN" "/LIST" "/list" "--list" "CRW4816A.BIN /RUN" \
  "/no/such/folder/ROM.BIN /RUN" "-v /RUN"; do
  (cd "$run" && touch ./-v && MERIDOX_MACHINE=$nowhere "$meridox" $args </dev/null >/dev/null 2>"$work/err")
  grep -qF "$nowhere" "$work/err" || fail "meridox $args: did not go on to the machine: $(cat "$work/err")"
done
rm -f "$run/-v"

# ---- Lost output: program arguments | redirection | status | standard error ----
export MERIDOX_MACHINE=$run/machine.txt
printf 'x\n' >"$work/history"
while IFS='|' read -r program args redirect status err; do
  [ -z "$program" ] && continue
  case $program in
  meridox) exe=$meridox ;;
  *) exe=$bin/$program ;;
  esac
  case $redirect in
  full) (cd "$run" && "$exe" $args </dev/null >/dev/full 2>"$work/err") ;;
  closed) (cd "$run" && "$exe" $args </dev/null >&- 2>"$work/err") ;;
  null) (cd "$run" && "$exe" $args </dev/null >/dev/null 2>"$work/err") ;;
  esac
  st=$?
  [ "$st" = "$status" ] || fail "$program $args >$redirect: status $st, not $status; it said: $(cat "$work/err")"
  [ "$(cat "$work/err")" = "$err" ] || fail "$program $args >$redirect: said '$(cat "$work/err")', not '$err'"
done <<CASES
meridox|--list|full|3|meridox: write error: No space left on device
meridox|--list|closed|3|meridox: write error: Bad file descriptor
meridox|--list|null|0|
meridox|--history|full|3|meridox: write error: No space left on device
meridox|--history|closed|3|meridox: write error: Bad file descriptor
meridox|--history|null|0|
meridox|--help|full|3|meridox: write error: No space left on device
meridox|--version|closed|3|meridox: write error: Bad file descriptor
meridox|--version|null|0|
mkrom|--help|full|1|mkrom: write error: No space left on device
mkrom|--help|closed|1|mkrom: write error: Bad file descriptor
mkrom|-o $work/R.BIN|closed|0|
simcheck|$run/machine.txt|full|3|simcheck: write error: No space left on device
simcheck|$run/machine.txt|null|0|
simcheck|-- $run/machine.txt|null|0|
meridox-init|--modules|full|3|meridox-init: write error: No space left on device
meridox-init|--modules|closed|3|meridox-init: write error: Bad file descriptor
meridox-init|--modules|null|0|
CASES

# ---- A reader that has gone (a pipe closed before the output): --list and
# --history end silently by SIGPIPE, status 141, as the GNU tools do, also
# when SIGPIPE came ignored ----
for args in --list --history; do
  for ignored in no yes; do
    rm -f "$work/closed"
    if [ $ignored = yes ]; then trap '' PIPE; fi
    { while [ ! -e "$work/closed" ]; do sleep 0.05; done; cd "$run" && exec "$meridox" $args </dev/null 2>"$work/err"; } |
      { exec 0<&-; touch "$work/closed"; sleep 5; }
    st=${PIPESTATUS[0]}
    trap - PIPE
    [ "$st" = 141 ] || fail "meridox $args to a gone reader (SIGPIPE ignored: $ignored): status $st, not 141"
    [ -s "$work/err" ] && fail "meridox $args to a gone reader (SIGPIPE ignored: $ignored): said '$(cat "$work/err")'"
  done
done

# ---- The tools' wrong arguments: program arguments | status | standard error ----
while IFS='|' read -r program args status err; do
  [ -z "$program" ] && continue
  (cd "$work" && "$bin/$program" $args </dev/null >/dev/null 2>"$work/err")
  st=$?
  [ "$st" = "$status" ] || fail "$program $args: status $st, not $status; it said: $(cat "$work/err")"
  [ "$(cat "$work/err")" = "$err" ] || fail "$program $args: said '$(cat "$work/err")', not '$err'"
done <<CASES
mkrom||2|mkrom: no output file (-o FILE) (mkrom --help shows the usage)
mkrom|--bogus -o R.BIN|2|mkrom: unknown argument '--bogus' (mkrom --help shows the usage)
mkrom|R.BIN|2|mkrom: unknown argument 'R.BIN' (mkrom --help shows the usage)
mkrom|-o a.bin -o b.bin|2|mkrom: -o given twice (mkrom --help shows the usage)
mkrom|--vendor A --vendor B -o a.bin|2|mkrom: --vendor given twice (mkrom --help shows the usage)
mkrom|-o|2|mkrom: -o needs a value (mkrom --help shows the usage)
mkrom|--record 7 -o a.bin|2|mkrom: bad value '7' for --record (mkrom --help shows the usage)
simcheck||2|simcheck: no MACHINE-FILE given (simcheck --help shows the usage)
simcheck|--bogus|2|simcheck: unknown option '--bogus' (simcheck --help shows the usage)
simcheck|a.txt b.txt|2|simcheck: one MACHINE-FILE only (simcheck --help shows the usage)
simcheck|-- $work/none.txt|3|$work/none.txt: cannot read the machine description (no such file)
CASES
[ ! -e "$work/a.bin" ] && [ ! -e "$work/b.bin" ] || fail "mkrom wrote a file although its arguments were wrong"
# ---- usbdrive: --help on standard output; a run that fails leaves no log ----
help=$("$bin/usbdrive" --help 2>"$work/err") || fail "usbdrive --help: status $?"
[ "$help" = "usage: usbdrive [--udc NAME] [--log FILE] MACHINE-FILE" ] || fail "usbdrive --help printed '$help'"
[ -s "$work/err" ] && fail "usbdrive --help wrote on standard error: $(cat "$work/err")"
"$bin/usbdrive" --bogus "$run/machine.txt" 2>"$work/err" && fail "usbdrive took --bogus"
grep -qx "usbdrive: unknown option '--bogus'" "$work/err" || fail "usbdrive did not name --bogus: $(cat "$work/err")"
# Root in a scratch namespace: it gets as far as configfs or the UDCs, then
# fails before serving, and a log opened before that point would stay behind.
timeout 20 unshare -rm "$bin/usbdrive" --log "$work/usb.log" "$run/machine.txt" >/dev/null 2>"$work/err" &&
  fail "usbdrive served in a scratch namespace"
grep -q '^usbdrive: ' "$work/err" || fail "usbdrive failed without its line: $(cat "$work/err")"
[ -e "$work/usb.log" ] && fail "usbdrive left its log behind although it never started"

# ---- The stick's init anywhere but as process 1: it refuses at once ----
# In a scratch user and mount namespace, so that a regression mounts nothing here.
err=$(timeout 10 unshare -rm "$bin/meridox-init" --help 2>&1 >/dev/null)
st=$?
[ "$st" = 2 ] || fail "meridox-init --help outside process 1: status $st, not 2; it said: $err"
[ "$err" = "meridox-init: the boot stick's process 1; it runs nothing elsewhere (--modules lists its drivers)" ] ||
  fail "meridox-init --help outside process 1 said: $err"
echo PASS
