#!/usr/bin/env bash
# Builds the program and cleans the sample mailbox that ships with it.
set -euo pipefail
. "$(dirname "$0")/usage.sh"
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh
ensure_build_packages
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target mboxclean >/dev/null
./build/mboxclean examples/sample.mbox examples/sample.cleaned.mbox
echo
echo "Cleaned copy written to $(pwd)/examples/sample.cleaned.mbox"
# The sample has CR LF line ends, which the copy drops: compared as they
# are, every line would differ.
echo "What was removed or trimmed:"
echo "  diff --strip-trailing-cr examples/sample.mbox examples/sample.cleaned.mbox"
