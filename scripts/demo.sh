#!/usr/bin/env bash
# Builds the program alone, without its tests, in build-demo/, and cleans
# the sample mailbox that ships with it. It installs with apt-get only what
# that build needs, and ends with commands that work from any folder.
set -euo pipefail
. "$(dirname "$0")/usage.sh"
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh
ensure_program_packages
cmake -S . -B build-demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DMBOXCLEAN_TESTS=OFF >/dev/null
cmake --build build-demo --target mboxclean >/dev/null
./build-demo/mboxclean examples/sample.mbox examples/sample.cleaned.mbox
# Absolute paths, quoted for the shell where they need it.
top=$(pwd)
program=$(printf '%q' "$top/build-demo/mboxclean")
sample=$(printf '%q' "$top/examples/sample.mbox")
cleaned=$(printf '%q' "$top/examples/sample.cleaned.mbox")
echo
echo "Cleaned copy written to $cleaned"
# The sample has CR LF line ends, which the copy drops: compared as they
# are, every line would differ.
echo "What was removed or trimmed:"
echo "  diff --strip-trailing-cr $sample $cleaned"
echo "The program, to run on a mailbox of yours:"
echo "  $program INPUT OUTPUT"
