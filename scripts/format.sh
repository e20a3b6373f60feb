#!/usr/bin/env bash
# Formats every tracked C++ file with the project's .clang-format. Usage: scripts/format.sh [--check]
# With --check nothing is written: the files that differ from their formatted form are listed, with
# the first lines of each difference, and the script fails if there are any.
set -euo pipefail
cd "$(dirname "$0")/.."

# One version formats the tree: another clang-format may lay the same code out differently.
formatter=clang-format-14
command -v "$formatter" >/dev/null || { echo "$formatter is missing (scripts/install-deps.sh installs it)" >&2; exit 2; }

mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
((${#files[@]} > 0)) || exit 0

if [[ "${1:-}" != "--check" ]]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$(nproc)" "$formatter" -i
  exit 0
fi

report=$(printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$(nproc)" "$formatter" --dry-run 2>&1 || true)
if [[ -n "$report" ]]; then
  echo "$report" | grep -oE '^[^:]+\.(cpp|h)' | sort -u | sed 's/^/not formatted: /' >&2
  echo "$report" | head -40 >&2
  echo "run scripts/format.sh to format them" >&2
  exit 1
fi
