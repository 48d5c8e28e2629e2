#!/usr/bin/env bash
# Formats the C++ sources by .clang-format; with --check, changes nothing and
# fails naming each file that differs. The include check's fixture keeps its
# faults as written.
#   bash scripts/format.sh [--check]
. "$(dirname "$0")/stop-on-failure.bash"
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h' ':!:tests/layers/fixture/**')
else  # a copy of the sources without git
  mapfile -t files < <(find src tools stick tests bench fuzz \( -name '*.cpp' -o -name '*.h' \) -not -path 'tests/layers/fixture/*' | sort)
fi
if [ "${1:-}" = --check ]; then
  differ=0
  for file in "${files[@]}"; do
    clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || { echo "not formatted: $file"; differ=$((differ + 1)); }
  done
  [ $differ -eq 0 ] || { echo "$differ file(s) differ from .clang-format: bash scripts/format.sh formats them"; exit 1; }
  echo "all ${#files[@]} files follow .clang-format"
else
  clang-format -i "${files[@]}"
fi
