# Sourced first by every script that stops at its first failed command, so
# that it never ends silently: the command that failed, where, and its status.
set -Eeuo pipefail
trap 'echo "${BASH_SOURCE[0]##*/}: line $LINENO: \"$BASH_COMMAND\" failed with status $?" >&2' ERR
