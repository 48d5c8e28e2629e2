#!/bin/bash
# One drive, one MERIDOX: two unattended runs on the simulated PC, the second
# started while the first flashes. The second says who holds the drive's
# flash file and leaves it out; its other drive is flashed; its closing line
# and status say that a drive of the model was not flashed. The flash holds
# the first run's image, the one whose run said OK; the second run's other
# drive holds the second's. No temporary file is left beside the flash.
# Arguments: <meridox> <source-dir> <binary-dir>
set -u
. "$(dirname "$0")/demo_lib.bash"

cd "$work" || fail "no scratch folder"
"$bin/mkrom" -o first.bin --revision 2.01 || fail "mkrom failed"
"$bin/mkrom" -o second.bin --revision 2.02 || fail "mkrom failed"
cat >one.txt <<DESC
primary-master cdrw flash=pm.flash busy=4000
DESC
cat >two.txt <<DESC
primary-master cdrw flash=pm.flash busy=0
primary-slave  cdrw flash=ps.flash busy=0
DESC

MERIDOX_MACHINE=$work/one.txt "$meridox" first.bin /RUN >first.out 2>&1 &
first=$!
for ((i = 0; i < 200; ++i)); do grep -q "SELECT DRIVE" first.out && break; sleep 0.05; done
grep -q "SELECT DRIVE" first.out || fail "the first run did not start: $(cat first.out)"
kill -0 "$first" 2>/dev/null || fail "the first run ended before the second began: $(cat first.out)"

MERIDOX_MACHINE=$work/two.txt "$meridox" second.bin /RUN >second.out 2>&1
second=$?
wait "$first"
first_status=$?

model="TALVERO CRW-4816A       1.00"
grep -qxF "Primary   Master: flash file $work/pm.flash is in use by MERIDOX pid $first ($work/pm.flash.lock); left out" second.out ||
  fail "the second run did not name the holder: $(cat second.out)"
grep -qF "[Primary   Slave ] $model OK" second.out || fail "the second run's free drive was not flashed: $(cat second.out)"
grep -qF "[Primary   Master] $model LEFT OUT, NOT FLASHED !!" second.out ||
  fail "the second run did not count the drive it left out: $(cat second.out)"
grep -qF "DOWNLOAD FAIL !! 1 OF 2 DRIVE(S) NOT FLASHED" second.out || fail "the second run's closing line: $(cat second.out)"
[ "$second" = 2 ] || fail "the second run ended with status $second, not 2"
grep -qF "DOWNLOAD OK !! RESET YOUR PC !!" first.out || fail "the first run did not end OK: $(cat first.out)"
[ "$first_status" = 1 ] || fail "the first run ended with status $first_status, not 1"
cmp -s first.bin pm.flash || fail "the flash the first run reported OK does not hold its image"
cmp -s second.bin ps.flash || fail "the second run's free drive does not hold its image"
leftover=$(ls -A | grep -E '^p[ms]\.flash\.' | grep -vE '\.(lock|boot)$')
[ -z "$leftover" ] || fail "temporary files left beside the flash: $leftover"

echo "PASS: a second MERIDOX leaves a drive in use out, says who holds it and counts it as not flashed"
