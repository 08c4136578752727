#!/usr/bin/env bash
# Builds the two packages and tries them as a user would:
#   1. the Debian package (build): lintian must report no error, and
#      tests/check_release.py holds it to its documented files and fields
#      and its Depends line to its program. On a machine without mboxclean it
#      is installed with dpkg -i, cleans examples/sample.mbox from
#      /usr/bin, man -w finds its page, its rules read as docs/rules.md,
#      and dpkg -r removes it leaving no file behind. Where a mboxclean
#      package, or a /usr/bin/mboxclean or its page or documents outside
#      one, is already there, that install is the user's and is left as
#      it is: the new package is unpacked with dpkg-deb -x into a temporary
#      root instead, and its program, page and rules are tried there;
#   2. a build as a distribution's package build makes it, with its own
#      flags (scripts/test-distribution-build.sh);
#   3. the Windows zip (build-mingw, which scripts/test-windows.sh makes):
#      tests/check_windows_zip.py holds it to its name, its 64-bit program
#      and its documents, none of which may point outside the zip.
set -euo pipefail
. "$(dirname "$0")/usage.sh"
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh
ensure_build_packages
ensure_packages lintian dpkg-dev man-db zip unzip

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
installed_files=(/usr/bin/mboxclean /usr/share/man/man1/mboxclean.1.gz /usr/share/doc/mboxclean)

present=""
state=$(dpkg-query -W -f='${db:Status-Status}' mboxclean 2>/dev/null || true)
if [ -n "$state" ] && [ "$state" != not-installed ] && [ "$state" != config-files ]; then
  present="a mboxclean package ($state)"
fi
for file in "${installed_files[@]}"; do
  if [ -z "$present" ] && [ -e "$file" ]; then
    present="$file"
  fi
done

version=$(sed -n 's/^project(mboxclean VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)

echo "== Debian package"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DMBOXCLEAN_WERROR=ON >/dev/null
cmake --build build --target package --parallel 2 >/dev/null
deb="build/mboxclean_${version}_${arch}.deb"
dpkg-deb --field "$deb" Package Version Depends Maintainer
lintian --fail-on error "$deb"
echo "lintian: no error"
# Its files, fields and Depends line.
python3 tests/check_release.py deb "$deb" --version "$version"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ -n "$present" ]; then
  echo "test-packages: $present is already on this machine and is left as it is;" \
    "the new package is tested unpacked (dpkg-deb -x), not installed"
  root="$work/root"
  dpkg-deb -x "$deb" "$root"
  "$root/usr/bin/mboxclean" examples/sample.mbox "$work/sample.mbox" >"$work/console"
  cmp "$work/sample.mbox" examples/sample.expected.mbox
  page=$(MANPATH="$root/usr/share/man" man -w mboxclean)
  [ "$page" = "$root/usr/share/man/man1/mboxclean.1.gz" ] || {
    echo "man -w mboxclean in the unpacked tree gives $page" >&2
    exit 1
  }
  zcat "$root/usr/share/doc/mboxclean/changelog.gz" | head -n 1 | grep -q "^mboxclean ($version)"
  zcat "$root/usr/share/doc/mboxclean/rules.md.gz" | cmp - docs/rules.md
  echo "unpacked: usr/bin/mboxclean cleans the sample, man -w gives usr/share/man/man1/mboxclean.1.gz," \
    "usr/share/doc/mboxclean/rules.md.gz is docs/rules.md"
else
  removed=no
  remove_package() {
    [ "$removed" = yes ] && return 0
    removed=yes
    "${sudo[@]}" dpkg -r mboxclean >/dev/null
  }
  trap 'remove_package; rm -rf "$work"' EXIT
  "${sudo[@]}" dpkg -i "$deb" >/dev/null
  /usr/bin/mboxclean examples/sample.mbox "$work/sample.mbox" >"$work/console"
  cmp "$work/sample.mbox" examples/sample.expected.mbox
  page=$(man -w mboxclean)
  [ "$page" = /usr/share/man/man1/mboxclean.1.gz ] || {
    echo "man -w mboxclean gives $page" >&2
    exit 1
  }
  zcat /usr/share/doc/mboxclean/changelog.gz | head -n 1 | grep -q "^mboxclean ($version)"
  zcat /usr/share/doc/mboxclean/rules.md.gz | cmp - docs/rules.md
  echo "installed: /usr/bin/mboxclean cleans the sample, man -w gives $page," \
    "/usr/share/doc/mboxclean/rules.md.gz is docs/rules.md"
  remove_package
  for file in "${installed_files[@]}"; do
    if [ -e "$file" ]; then
      echo "dpkg -r left $file behind" >&2
      exit 1
    fi
  done
  if dpkg-query -W -f='${Status}' mboxclean 2>/dev/null | grep -qv 'not-installed'; then
    echo "dpkg -r left the package in state: $(dpkg-query -W -f='${Status}' mboxclean)" >&2
    exit 1
  fi
  echo "removed: nothing left behind"
fi

echo "== A distribution's build: its own flags, no warning"
bash scripts/test-distribution-build.sh

echo "== Windows zip"
if [ ! -f build-mingw/CMakeCache.txt ]; then
  if ! ensure_packages g++-mingw-w64-x86-64; then
    echo "SKIPPED: Windows zip: could not install g++-mingw-w64-x86-64"
    exit 0
  fi
  cmake -S . -B build-mingw -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DMBOXCLEAN_WERROR=ON -DMBOXCLEAN_TESTS=OFF >/dev/null
fi
cmake --build build-mingw --target package --parallel 2 >/dev/null
python3 tests/check_windows_zip.py "build-mingw/mboxclean-${version}-win64.zip" \
  --version "$version" --bits 64
