#!/usr/bin/env bash
# The headless probe links no shell: no WebKit (nor its JavaScript engine), no libsoup, no tray
# library. GTK stays: the window and overlay commands the probe hosts draw real windows.
set -euo pipefail
probe=$1
out=$(ldd "$probe")
# An ldd that printed nothing would let every library through.
grep -q 'libc\.so' <<<"$out" || { echo "ldd listed no C library for $probe:"; echo "$out"; exit 1; }
if shell_libs=$(grep -iE 'webkit|javascriptcore|libsoup|appindicator' <<<"$out"); then
  echo "qorda-probe links shell libraries:"
  echo "$shell_libs"
  exit 1
fi
