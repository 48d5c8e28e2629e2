#!/bin/bash
# meridox.exe under Wine in tmux (80x25) on the demo PC: its main screen
# equals the Linux build's cell for cell, characters and colours; Esc, Enter
# leaves with status 1 and the console as it was (modes, colours, cursor,
# buffer: the console probe before and after).
# Arguments: <windows-build-dir> <source-dir> <linux-build-dir>
set -u
pane=w
. "$(dirname "$0")/wine_lib.bash"

# One line per cell: row, column, foreground, background, character. Wine's
# console sends attribute 0x07 as the terminal's default colours, which
# show as grey on black; tmux writes only the changes, across rows too.
cells() {
  perl -CS -ne '
    BEGIN { ($fg, $bg) = (39, 49); }
    chomp; $row++; $col = 0;
    while (length) {
      if (s/^\e\[([0-9;]*)m//) {
        for my $p (split /;/, ($1 eq "" ? "0" : $1)) {
          if ($p == 0) { ($fg, $bg) = (39, 49) }
          elsif (($p >= 30 && $p <= 39) || ($p >= 90 && $p <= 97)) { $fg = $p }
          elsif (($p >= 40 && $p <= 49) || ($p >= 100 && $p <= 107)) { $bg = $p }
        }
        next;
      }
      s/^(.)//;
      $col++;
      printf "%d %d %d %d %s\n", $row, $col, $fg == 39 ? 37 : $fg, $bg == 49 ? 40 : $bg, $1;
    }'
}

start_linux l CRW4816A.BIN
start_wine w CRW4816A.BIN
wait_for "File Menu of MERIDOX" 60
pane=l wait_for "File Menu of MERIDOX"
sleep 1
windows_screen=$(coloured | cells)
linux_screen=$(pane=l coloured | cells)
[ "$(printf '%s\n' "$windows_screen" | grep -c "^24 79 ")" = 1 ] || fail "the Windows screen has no cell at row 24, column 79"
if [ "$windows_screen" != "$linux_screen" ]; then
  diff <(printf '%s\n' "$linux_screen") <(printf '%s\n' "$windows_screen") | head -20
  fail "the main screen differs from the Linux build's (above: Linux <, Windows >)"
fi

leave 30
[ -s "$work/before.txt" ] && [ -s "$work/after.txt" ] || fail "the console probe did not run"
grep -q "^input mode" "$work/before.txt" || fail "the probe found no console: $(cat "$work/before.txt")"
if ! cmp -s "$work/before.txt" "$work/after.txt"; then
  diff "$work/before.txt" "$work/after.txt"
  fail "the console is not as it was after meridox.exe (above: before <, after >)"
fi
echo "PASS: meridox.exe main screen as on Linux, exit with the console as it was"
