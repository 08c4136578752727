#!/usr/bin/env bash
# Builds everything as a Debian package build does, in build-distribution:
# CMAKE_BUILD_TYPE=None with the flags of dpkg-buildflags (every hardening
# feature on), CPPFLAGS joined to CXXFLAGS as debhelper joins them, since
# CMake reads no CPPFLAGS. The build must be free of warnings
# (-DMBOXCLEAN_WERROR=ON), the project must add none of its own hardening
# flags beside the distribution's (each compile carries each of them as
# often as the distribution's flags name it), and every test must pass.
set -euo pipefail
. "$(dirname "$0")/usage.sh"
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh
ensure_build_packages
ensure_packages dpkg-dev

eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
export CXXFLAGS="$CXXFLAGS $CPPFLAGS" LDFLAGS
echo "CXXFLAGS=$CXXFLAGS"
echo "LDFLAGS=$LDFLAGS"
rm -rf build-distribution
cmake -S . -B build-distribution -G Ninja -DCMAKE_BUILD_TYPE=None -DMBOXCLEAN_WERROR=ON >/dev/null
cmake --build build-distribution --parallel 2 >/dev/null

# Each flag of the project's hardening that the distribution's flags hold,
# counted in every compile of the program's sources and in its link.
python3 - "$CXXFLAGS" "$LDFLAGS" <<'EOF'
import shlex, subprocess, sys
cxxflags, ldflags = shlex.split(sys.argv[1]), shlex.split(sys.argv[2])
ours = ("-fstack-protector", "-fstack-clash-protection", "-D_FORTIFY_SOURCE", "-fPIE", "-fPIC",
        "-pie", "-fcf-protection", "-Wl,-z,")
commands = subprocess.run(["ninja", "-C", "build-distribution", "-t", "commands", "mboxclean"],
                          check=True, capture_output=True, text=True).stdout.splitlines()
failures, compiles = [], 0
for line in commands:
    words = shlex.split(line)
    if "-c" in words and any(w.endswith(".cc") for w in words):
        compiles += 1
        wanted = cxxflags
    elif "-o" in words and words[words.index("-o") + 1] == "mboxclean":
        wanted = cxxflags + ldflags  # CMake links with the compile flags too
    else:
        continue
    for flag in {w for w in words if w.startswith(ours)}:
        if words.count(flag) != wanted.count(flag):
            failures.append(f"{flag} {words.count(flag)} times, the distribution's flags "
                            f"{wanted.count(flag)} times: {line}")
for failure in failures:
    print(failure, file=sys.stderr)
if failures or not compiles:
    sys.exit(1)
print(f"{compiles} compiles and the link carry the distribution's hardening flags alone")
EOF
ctest --test-dir build-distribution --output-on-failure --no-tests=error -j2 | tail -n 3
