#!/usr/bin/env bash
# Checks (default) or applies (--fix) the house format on every C and C++
# file git knows in this tree. The format is pinned to clang-format 14, the
# version tools/setup.sh installs: other versions format some constructs
# differently, so they are refused rather than trusted.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
tool="${ZUDARODI_CLANG_FORMAT:-}"
if [ -z "$tool" ]; then
  for t in clang-format-14 clang-format; do
    if command -v "$t" >/dev/null 2>&1; then tool="$t"; break; fi
  done
fi
[ -n "$tool" ] || { echo "format: clang-format 14 is missing; run tools/setup.sh" >&2; exit 2; }
version="$("$tool" --version | sed -n 's/.*version \([0-9]*\)\..*/\1/p')"
[ "$version" = 14 ] || { echo "format: $tool is version $version, the pinned version is 14" >&2; exit 2; }

mapfile -t files < <(
  { git ls-files -- '*.cpp' '*.h' '*.c'; git ls-files --others --exclude-standard -- '*.cpp' '*.h' '*.c'; } |
    sort -u | while read -r f; do [ -f "$f" ] && echo "$f"; done)
if [ "${1:-}" = --fix ]; then
  "$tool" -i "${files[@]}"
  exit 0
fi
# Many files per call, as many calls as cores: the check stays a few seconds.
report="$(printf '%s\n' "${files[@]}" |
  xargs -d '\n' -P "$(nproc 2>/dev/null || echo 2)" -n 16 "$tool" --dry-run --Werror 2>&1 >/dev/null |
  sed -n 's/^\([^: ]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u || true)"
if [ -n "$report" ]; then
  printf 'not formatted: %s\n' $report
  echo "format: run tools/format.sh --fix" >&2
  exit 1
fi
echo "format: ${#files[@]} files formatted"
