#!/bin/bash
# Makes demo/run/: the demo machine description, fresh (empty) flash files
# and sample ROM files made by BUILD_DIR/mkrom.
#   bash demo/prepare.sh BUILD_DIR
set -Eeuo pipefail
# Copied to other folders by the tests, so the line of scripts/stop-on-failure.bash is here itself.
trap 'echo "${BASH_SOURCE[0]##*/}: line $LINENO: \"$BASH_COMMAND\" failed with status $?" >&2' ERR
if [ $# -ne 1 ]; then
  echo "usage: bash demo/prepare.sh BUILD_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
mkrom="$build/mkrom"
if [ ! -x "$mkrom" ]; then
  echo "prepare.sh: $mkrom not found (build the mkrom target first)" >&2
  exit 1
fi
demo=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
run="$demo/run"
mkdir -p "$run"
# Drives start from their factory firmware each time.
rm -f "$run"/*.flash
cp "$demo/machine.txt" "$run/machine.txt"
"$mkrom" --vendor "TALVERO " --product "CRW-4816A       " --revision "1.10" -o "$run/CRW4816A.BIN"
"$mkrom" --vendor "TALVERO " --product "CRW-2410B       " --revision "0.95" --size-code 8 --type 1 \
  -o "$run/CRW2410B.OBJ"
# A model that is not in the demo PC: loading it says "DIFFERENT MODEL !!".
"$mkrom" --vendor "TALVERO " --product "CRW-8432C       " --revision "2.00" -o "$run/OTHER.BIN"
echo "demo machine ready: MERIDOX_MACHINE=$run/machine.txt (ROM files in $run)"
