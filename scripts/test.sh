#!/usr/bin/env bash
# Builds the program and runs the whole test suite, with warnings as errors:
# the unit tests and the end-to-end suite, then the robustness builds
# (scripts/test-robustness.sh), the 64-bit Windows build under Wine
# (scripts/test-windows.sh), the two packages (scripts/test-packages.sh),
# the ARM64, s390x and 32-bit Windows builds under emulation
# (scripts/test-cross.sh) and the release, made twice and compared
# (scripts/test-release.sh). Each stage's time is printed as it ends.
set -euo pipefail
. "$(dirname "$0")/usage.sh"
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh

# stage NAME COMMAND...: runs one stage and says how long it took.
stage() {
  local start=$SECONDS
  "${@:2}"
  echo "== stage $1: $((SECONDS - start)) s"
}

native() {
  ensure_build_packages
  # Google Benchmark, for the benchmark of the line loop and its test; gpg
  # and patch, which the end-to-end suite has judge the cleaned mailbox.
  ensure_packages libbenchmark-dev gnupg patch
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DMBOXCLEAN_WERROR=ON
  cmake --build build
  ctest --test-dir build --output-on-failure --no-tests=error
}

stage native native
stage robustness bash scripts/test-robustness.sh
stage windows bash scripts/test-windows.sh
# After the Windows stage, whose build-mingw makes the zip.
stage packages bash scripts/test-packages.sh
stage cross bash scripts/test-cross.sh
stage release bash scripts/test-release.sh
