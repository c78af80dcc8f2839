#!/usr/bin/env bash
# The leftover check on a small scratch tree: without leftovers it passes; a *.orig or *.rej in the tree
# fails it by name, one under build/ or node_modules/ does not; in a checkout, a tracked one fails even
# when it is gone from the tree.
set -euo pipefail
check="$1/scripts/check-leftovers"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/src/shell" "$scratch/frontend/src" "$scratch/build/src" "$scratch/frontend/node_modules/pkg"
touch "$scratch/src/shell/plugins.cpp" "$scratch/build/src/app.cpp.orig" "$scratch/frontend/node_modules/pkg/index.js.rej"

python3 "$check" "$scratch" >/dev/null || { echo "a tree without leftovers fails the check"; exit 1; }

expect_fault() {
  local path=$1 out
  if out=$(python3 "$check" "$scratch" 2>&1); then echo "planted leftover passed the check: $path"; exit 1; fi
  grep -qF -- "$path: a merge or patch leftover" <<<"$out" || { echo "missing leftover: $path"; echo "$out"; exit 1; }
}

for planted in src/shell/plugins.cpp.orig frontend/src/App.tsx.rej; do
  touch "$scratch/$planted"
  expect_fault "$planted"
  rm "$scratch/$planted"
done

git -C "$scratch" init -q
touch "$scratch/src/shell/capabilities.cpp.orig"
git -C "$scratch" add -f src/shell/capabilities.cpp.orig
rm "$scratch/src/shell/capabilities.cpp.orig"
expect_fault src/shell/capabilities.cpp.orig
echo "ok"
