#!/usr/bin/env bash
# The layer check on a copy of the tree with faults planted: an upward include, a toolkit header
# reaching the entry file through one of our headers, and a library linking upward. Each must fail the check by name;
# the copy without them passes.
set -euo pipefail
root=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp -r "$root/src" "$root/tools" "$root/scripts" "$scratch/"
check="$scratch/scripts/check-layers"

python3 "$check" "$scratch" >/dev/null || { echo "the unplanted copy fails the check"; exit 1; }

expect_fault() {
  local text=$1 out
  if out=$(python3 "$check" "$scratch" 2>&1); then echo "planted fault passed the check: $text"; exit 1; fi
  grep -qF -- "$text" <<<"$out" || { echo "missing fault: $text"; echo "$out"; exit 1; }
}

cp "$scratch/src/utils/text.cpp" "$scratch/text.cpp.orig"
echo '#include "commands/dispatcher.hpp"' >>"$scratch/src/utils/text.cpp"
expect_fault 'src/utils/text.cpp:'
expect_fault 'utils includes "commands/dispatcher.hpp" of commands, which is not below it'
cp "$scratch/text.cpp.orig" "$scratch/src/utils/text.cpp"

printf '#pragma once\n#include <webkit2/webkit2.h>\n' >"$scratch/src/shell/planted.hpp"
echo '#include "shell/planted.hpp"' >>"$scratch/src/app.cpp"
expect_fault '"shell/planted.hpp" brings <webkit2/> outside its adapter'
cp "$scratch/src/json/CMakeLists.txt" "$scratch/json.cmake.orig"
sed -i 's/PUBLIC qorda_utils/PUBLIC qorda_records qorda_utils/' "$scratch/src/json/CMakeLists.txt"
expect_fault 'src/json/CMakeLists.txt: qorda_json links qorda_records, which is not below it'
echo "ok"
