#!/bin/bash
# --list --json and --history --json as a script reads them: one JSON document that Python's json
# module takes, with every position, hostile INQUIRY bytes (a backslash,
# control characters, a byte that is not UTF-8) kept as data; the
# notes before the banner on standard error; an error as a JSON object with
# the status of the text answer.
# No terminal needed: tmux_lib (through demo_lib) gives the scratch folder.
# Arguments: <meridox> <source-dir> <binary-dir>
set -u
. "$(dirname "$0")/demo_lib.bash"
command -v python3 >/dev/null || fail "python3 is not installed (scripts/setup.sh installs it)"

cd "$run" || fail "no demo folder"
MERIDOX_MACHINE=$run/machine.txt "$meridox" --list --json >"$work/list.json" 2>"$work/list.err"
status=$?
[ $status -eq 0 ] || fail "--list --json ended with $status: $(cat "$work/list.err")"
python3 - "$work/list.json" <<'PY' || fail "the document is not what --list shows: $(cat "$work/list.json")"
import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
assert d["format"] == 1 and d["found"] == 3, d
p = d["positions"]
assert [x["position"] for x in p] == ["Primary Master", "Primary Slave", "Secondary Master", "Secondary Slave"], p
assert p[0] == {"position": "Primary Master", "route": "simulated", "atapi": True, "vendor": "TALVERO",
                "product": "CRW-4816A", "revision": "1.00", "maker": True, "state": None}, p[0]
assert p[1]["maker"] is False and p[1]["vendor"] == "OTHERCO", p[1]
PY

# A drive whose INQUIRY text is hostile, and a position with nothing there.
printf 'primary-master cdrw vendor="TALVERO " product="A\\B\x01\x1b[2J\xe9\xc3\xa9" revision="1.00" flash=h.flash\n' \
  >"$work/hostile.txt"
MERIDOX_MACHINE=$work/hostile.txt "$meridox" --list --json >"$work/hostile.json" 2>/dev/null
grep -q $'\x1b' "$work/hostile.json" && fail "an escape character reached standard output raw"
python3 - "$work/hostile.json" <<'PY' || fail "hostile INQUIRY bytes did not come through as data: $(cat -v "$work/hostile.json")"
import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
p = d["positions"]
assert p[0]["product"] == 'A\\B\x01\x1b[2J\u00e9\u00e9', repr(p[0]["product"])
assert p[1] == {"position": "Primary Slave", "route": "", "atapi": False, "maker": False, "state": None}, p[1]
PY

# A flash waiting for the restart: the drive's state, and the notes (which
# say so to people) on standard error only.
{ echo "boot ID json-test"; cat "$run/machine.txt"; } >"$work/sameboot.txt"
MERIDOX_HISTORY=$work/history MERIDOX_MACHINE=$work/sameboot.txt "$meridox" CRW4816A.BIN /RUN >/dev/null 2>&1
MERIDOX_HISTORY=$work/history MERIDOX_MACHINE=$work/sameboot.txt "$meridox" --list --json >"$work/waiting.json" \
  2>"$work/waiting.err"
python3 - "$work/waiting.json" <<'PY' || fail "the waiting flash is not in the document: $(cat "$work/waiting.json")"
import json, sys
p = json.load(open(sys.argv[1], encoding="utf-8"))["positions"]
assert p[0]["state"] == "waiting for a restart" and p[2]["state"] == "waiting for a restart", p
assert p[3]["state"] is None, p[3]
PY
[ -s "$work/waiting.err" ] || fail "no note on standard error for the flash waiting for a restart"

# An error that ends the run: a JSON object, status 3 as for the text answer.
MERIDOX_MACHINE=$work/missing.txt "$meridox" --list --json >"$work/error.json" 2>"$work/error.err"
status=$?
[ $status -eq 3 ] || fail "a missing machine description ended --list --json with $status, not 3"
[ -s "$work/error.err" ] && fail "the error went to standard error too: $(cat "$work/error.err")"
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert d["format"] == 1 and "machine description" in d["error"], d' \
  "$work/error.json" || fail "the error is not a JSON object: $(cat "$work/error.json")"
# --history --json: one object per attempt, its state; a forged line's
# bytes (an escape sequence, a quote, bytes that are not UTF-8) as data.
MERIDOX_HISTORY=$work/history "$meridox" --history --json >"$work/history.json" ||
  fail "--history --json ended with $?"
forged=$(tail -n 1 "$work/history")
forged=${forged/CRW4816A.BIN/\\x1B]0;PWNED\\x07\\x1B[2J \"Gr\\xF6\\xDFe\".BIN}
forged=${forged/attempt /attempt x}
printf '%s\n' "$forged" "2027-01-04T10:00:00Z | boot ? | pc ? | attempt y-1 | Primary   Master | - | TALVERO CRW-4816A       1.00 | CUT.BIN | ? bytes | sha256 ? | new revision 1.10 | STARTED" >>"$work/history"
MERIDOX_HISTORY=$work/history "$meridox" --history --json >"$work/forged.json" || fail "--history --json ended with $?"
grep -q $'\x1b' "$work/forged.json" && fail "an escape character reached standard output raw"
python3 - "$work/history.json" "$work/forged.json" "$work/history" <<'PY' || fail "--history --json: $(cat "$work/forged.json")"
import json, sys
first = json.load(open(sys.argv[1], encoding="utf-8"))
assert first["format"] == 1 and first["history"] == sys.argv[3], first
a = first["attempts"]
assert len(a) == 2 and [x["position"] for x in a] == ["Primary Master", "Secondary Master"], a
assert a[0]["outcome"] == "OK" and a[0]["confirmation"] == "waiting for a restart", a[0]
assert a[0]["pc"] == "simulated" and a[0]["size"] == 524288 and a[0]["sent"] == 524288, a[0]
assert a[0]["file"] == "CRW4816A.BIN" and a[0]["revision"] == "1.10" and len(a[0]["sha256"]) == 64, a[0]
f = json.load(open(sys.argv[2], encoding="utf-8"))["attempts"]
assert len(f) == 4, f
assert f[2]["file"] == '\x1b]0;PWNED\x07\x1b[2J "Gr\u00f6\u00dfe".BIN', repr(f[2]["file"])
assert f[3]["outcome"] == "NOT FINISHED" and f[3]["size"] is None and f[3]["sha256"] is None, f[3]
assert f[3]["route"] is None and f[3]["pc"] is None and f[3]["confirmation"] is None, f[3]
PY
# No history yet, and a history that is a folder.
MERIDOX_HISTORY=$work/none "$meridox" --history --json >"$work/none.json" || fail "no history: status $?"
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert d["attempts"] == [], d' "$work/none.json" ||
  fail "no history: $(cat "$work/none.json")"
mkdir "$work/folder"
MERIDOX_HISTORY=$work/folder "$meridox" --history --json >"$work/folder.json" 2>/dev/null
status=$?
[ $status -eq 3 ] || fail "a folder as the history ended --history --json with $status, not 3"
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert "error" in d, d' "$work/folder.json" ||
  fail "a folder as the history: $(cat "$work/folder.json")"
echo "PASS: --list --json and --history --json"
