#!/usr/bin/env bash
# Builds everything and runs every test. Usage: scripts/test.sh [default|asan]
# Every process the tests start carries a mark of this run in its environment; when the tests are
# done, any such process still running is listed, ended, and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
bash scripts/install-deps.sh

# The layout is checked first and reported at the end, so that one unformatted file does not hide
# the build's and the tests' own results.
format_status=0
bash scripts/format.sh --check || format_status=$?

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j"$(nproc)"

mark="$preset-$$-$(date +%s%N)"
status=0
VEMRA_TEST_SUITE="$mark" ctest --preset "$preset" -j"$(nproc)" --timeout 300 || status=$?

left=()
for environ in /proc/[0-9]*/environ; do
  if grep -qzxF "VEMRA_TEST_SUITE=$mark" "$environ" 2>/dev/null; then
    pid="${environ#/proc/}"
    left+=("${pid%/environ}")
  fi
done
if ((${#left[@]} > 0)); then
  echo "processes started by the tests are still running:" >&2
  for pid in "${left[@]}"; do
    echo "  $pid: $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" >&2
  done
  kill -KILL "${left[@]}" 2>/dev/null || true
  status=1
fi
if ((format_status != 0)); then
  echo "the C++ files are not all formatted (scripts/format.sh)" >&2
  status=1
fi
exit "$status"
