# The tmux helpers of every terminal test: a private tmux server (its own
# socket) and a scratch folder, both removed on every way out, and helpers
# that read the pane named $pane (default m; set it before sourcing).
# Sets: work, E (escape); defines t, screen, coloured, fail, wait_for,
# wait_gone, expect, leave.
pane=${pane:-m}

if ! command -v tmux >/dev/null 2>&1; then
  echo "FAIL: tmux is not installed; this terminal test cannot run without it"
  exit 1
fi

sock=meridox-$(basename "$0" .sh)-$$
work=$(mktemp -d)
# The program draws in UTF-8 only in a UTF-8 locale; a test that wants
# another says so for its pane.
export LC_ALL=C.UTF-8
# The program's flash history stays in the scratch folder.
export MERIDOX_HISTORY=$work/history
t() { tmux -L "$sock" -f /dev/null "$@"; }
cleanup() {
  t kill-server >/dev/null 2>&1
  # kill-server does not always remove the socket file.
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$sock"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

E=$'\e'
screen() { t capture-pane -p -t "$pane" 2>/dev/null; }
coloured() { t capture-pane -p -e -t "$pane" 2>/dev/null; }
fail() {
  echo "FAIL: $*"
  echo "--- the pane showed:"
  screen
  echo "---"
  exit 1
}
wait_for() {  # text [seconds]
  local limit=$(( ${2:-15} * 20 )) i
  for ((i = 0; i < limit; ++i)); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  fail "'$1' did not appear within ${2:-15} s"
}
wait_gone() {  # text [seconds]
  local limit=$(( ${2:-15} * 20 )) i
  for ((i = 0; i < limit; ++i)); do
    screen | grep -qF -- "$1" || return 0
    sleep 0.05
  done
  fail "'$1' did not go away within ${2:-15} s"
}
expect() {  # text...: each must be on the screen now
  local text
  for text in "$@"; do
    screen | grep -qF -- "$text" || fail "missing '$text'"
  done
}
leave() {  # [seconds]: Esc at a main menu, Enter on the exit question, status 1
  t send-keys -t "$pane" Escape
  wait_for "Exit MERIDOX Program ?"
  t send-keys -t "$pane" Enter
  wait_for "EXIT=1" "${1:-15}"
}
