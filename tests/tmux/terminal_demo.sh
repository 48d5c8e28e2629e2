#!/bin/bash
# The toolkit demo on a real terminal (tmux at 80x25): what it shows, in which
# colours, how keys move the menu highlight, and that quitting with Esc or
# being killed with SIGTERM leaves the terminal as it was.
# Arguments: <meridox> <source-dir> <binary-dir>
set -u
bin=${3:?binary directory}
demo=$bin/tuidemo

if [ ! -x "$demo" ]; then
  echo "FAIL: $demo is not built (cmake --build <dir> --target tuidemo)"
  exit 1
fi
pane=demo
. "$(dirname "$0")/tmux_lib.bash"

# A non-interactive sh runs the demo twice, so that nothing but the demo
# itself puts the terminal modes back; the second run waits for Enter.
cat >"$work/run.sh" <<SCRIPT
stty -g >"$work/before"
COLORTERM=truecolor "$demo"
echo "FIRST-EXIT \$?"
stty -g >"$work/after1"
read next
COLORTERM=truecolor "$demo"
echo "SECOND-EXIT \$?"
stty -g >"$work/after2"
echo DEMO-DONE
sleep 600
SCRIPT
t new-session -d -x 80 -y 25 -s demo "sh $work/run.sh" || fail "tmux could not start a session"

selected="${E}[38;2;170;170;255m${E}[48;2;0;0;0m"   # menu attribute 0x09 through the program palette
normal="${E}[38;2;0;0;0m${E}[48;2;170;170;255m"     # 0x90

# ---- first run: the screen, the keys, Esc ----
wait_for "MERIDOX terminal demo"
wait_for "Dos CMD"
for text in "File  FLASH  Option  Help" "│ Open    │" "│ Exit    │" "Terminal back end" \
            "Left/Right move the menu highlight" "►   OK   ◄▄" "╔═════════" "└─────────┘"; do
  screen | grep -qF -- "$text" || fail "missing '$text'"
done
row3=$(coloured | sed -n 3p)
[[ "$row3" == *"${selected} File ${normal} FLASH"* ]] || fail "File is not the highlighted title: $(printf %q "$row3")"
row1=$(coloured | sed -n 2p)
[[ "$row1" == *"${E}[38;2;0;0;0m${E}[48;2;255;255;255m"*"MERIDOX terminal demo"* ]] || fail "title line colours"
# Shadow right of the dialog: attribute 0x08 shows dark grey on black.
coloured | sed -n 12p | grep -qF "${E}[38;2;85;85;85m${E}[48;2;0;0;0m" || fail "dialog shadow colours"

t send-keys -t demo Right
wait_for "FLASH DOWNLOAD"
wait_gone "Dos CMD"
row3=$(coloured | sed -n 3p)
[[ "$row3" == *"${selected} FLASH ${normal}"* ]] || fail "Right did not move the highlight to FLASH"
[[ "$row3" != *"${selected} File "* ]] || fail "File still highlighted"

t send-keys -t demo Left Left
wait_for "│ About      │"
row3=$(coloured | sed -n 3p)
[[ "$row3" == *"${selected} Help ${normal}"* ]] || fail "Left from FLASH twice should wrap to Help"

[ "$(t display -p -t demo '#{alternate_on} #{mouse_any_flag}')" = "1 1" ] ||
  fail "the demo should run on the alternate screen with mouse reporting on"

# A smaller terminal shows what fits and the size needed; growing back redraws.
t resize-window -t demo -x 60 -y 20
wait_for "MERIDOX needs a terminal of 80x25; this one is 60x20"
t resize-window -t demo -x 80 -y 25
wait_gone "MERIDOX needs a terminal"
wait_for "└─────────────────────────────────────────────────────────────────────────────┘"
screen | grep -qF "│ About      │" || fail "the pull-down is missing after the resize"

t send-keys -t demo Escape
wait_for "FIRST-EXIT 0"
screen | grep -qF "MERIDOX terminal demo" && fail "the demo's screen is still shown after Esc"
cmp -s "$work/before" "$work/after1" || fail "terminal modes differ after Esc: $(cat "$work/before") vs $(cat "$work/after1")"

# ---- second run: killed with SIGTERM ----
t send-keys -t demo Enter
wait_for "MERIDOX terminal demo"
wait_for "Dos CMD"
shell=$(t display -p -t demo '#{pane_pid}')
pid=$(pgrep -P "$shell" -x tuidemo)
[ -n "$pid" ] || fail "no tuidemo process under the pane's shell"
kill -TERM "$pid"
wait_for "SECOND-EXIT 143"
wait_for "DEMO-DONE"
cmp -s "$work/before" "$work/after2" || fail "terminal modes differ after SIGTERM: $(cat "$work/before") vs $(cat "$work/after2")"
flags=$(t display -p -t demo '#{alternate_on} #{mouse_any_flag} #{cursor_flag}')
[ "$flags" = "0 0 1" ] || fail "after SIGTERM (alternate screen, mouse, cursor) = $flags, expected 0 0 1"
screen | grep -qF "MERIDOX terminal demo" && fail "the demo's screen is still shown after SIGTERM"

echo "PASS: terminal demo"
