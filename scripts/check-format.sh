#!/usr/bin/env bash
# Fails, naming the files, when a C++ file of the project is not in the house format
# (.clang-format). Tables laid out by hand sit between "clang-format off" and "on" comments.
set -euo pipefail
cd "$(dirname "$0")/.."
bad=()
while IFS= read -r f; do
  clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
if [ ${#bad[@]} -gt 0 ]; then
  echo "Not in the house format (run clang-format -i on them):"
  printf '  %s\n' "${bad[@]}"
  exit 1
fi
echo "Format: every C++ file is in the house format."
