#!/usr/bin/env bash
# Makes the release of the current commit twice and tries it as its users
# would:
#   1. scripts/release.sh in a fresh clone in one temporary folder;
#   2. its dist/ checked by tests/check_release.py (every artifact's name,
#      contents, owners and modes; the packages' Depends lines against
#      their programs; SHA256SUMS), lintian on both packages, and
#      sha256sum -c in dist/;
#   3. each static Linux program cleans the sample in an empty root, a
#      folder holding only the program and the sample, entered with chroot
#      (the ARM64 one under qemu-aarch64-static, copied in beside it);
#      where chroot is refused, that step alone is reported SKIPPED and the
#      program runs outside it;
#   4. each zip's program cleans the sample under Wine, in a fresh prefix
#      (the 32-bit one SKIPPED on a machine that runs no 32-bit x86
#      program);
#   5. the source tarball, unpacked alone away from any clone, is
#      configured with its tests, built, and passes ctest;
#   6. scripts/release.sh again, in a fresh clone in a folder of another
#      path, at least a minute after the first run ended, and both dist/
#      folders compared byte for byte (with diffoscope on a file that
#      differs, where it is installed).
# It tests the commit, not uncommitted changes: the clones are of HEAD.
set -euo pipefail
. "$(dirname "$0")/usage.sh"
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh
. scripts/cross-build.sh
ensure_build_packages
ensure_packages lintian dpkg-dev qemu-user-static wine64 unzip
ensure_native_program

version=$(sed -n 's/^project(mboxclean VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=mboxclean-$version
top=$PWD
work=$(mktemp -d "${TMPDIR:-/tmp}/mboxclean-release.XXXXXX")
trap 'rm -rf "$work"' EXIT

# release_in FOLDER: a fresh clone of HEAD in FOLDER/mboxclean, and its
# release; prints how long it took.
release_in() {
  local clone=$1/mboxclean start=$SECONDS
  mkdir -p "$1"
  git clone --quiet --no-hardlinks "$top" "$clone"
  git -C "$clone" checkout --quiet --detach "$(git rev-parse HEAD)"
  bash "$clone/scripts/release.sh"
  echo "release in $clone: $((SECONDS - start)) s"
}

stage_start=$SECONDS
echo "== Release, first run"
first=$work/first
release_in "$first"
first_end=$SECONDS
dist=$first/mboxclean/dist

echo "== The artifacts"
python3 tests/check_release.py dist "$dist" --version "$version" --source "$first/mboxclean"
for deb in "$dist"/*.deb; do
  lintian --fail-on error "$deb"
  echo "lintian: $(basename "$deb"): no error"
done
(cd "$dist" && sha256sum --check --quiet SHA256SUMS) && echo "sha256sum --check: every file matches"

# The console text the native program writes for the sample, to a file.
expected_console=$work/console.expected
./build/mboxclean examples/sample.mbox "$work/sample.expected.mbox" >"$expected_console"

# clean_sample ROOT COMMAND...: runs COMMAND (paths inside ROOT) on
# ROOT/sample.mbox in an empty root, or outside it where chroot is refused,
# and holds its output and console text to the native program's.
clean_sample() {
  local root=$1 status=0
  shift
  chroot "$root" "$@" /sample.mbox /sample.cleaned.mbox >"$root.console" 2>"$root.err" || status=$?
  if [ "$status" = 125 ] && grep -q "cannot change root" "$root.err"; then
    echo "SKIPPED: the empty root: $(cat "$root.err"); run outside it instead"
    # The same command from inside the folder: /mboxclean as ./mboxclean.
    (cd "$root" && "${@/#\//./}" sample.mbox sample.cleaned.mbox >"$root.console")
  elif [ "$status" != 0 ]; then
    echo "$* in an empty root exited with $status: $(cat "$root.err")" >&2
    return 1
  fi
  cmp "$root/sample.cleaned.mbox" examples/sample.expected.mbox
  cmp "$root.console" "$expected_console"
}

echo "== The static programs in an empty root"
for processor in x86_64 aarch64; do
  root=$work/root-$processor
  mkdir "$root"
  tar -xzf "$dist/$name-linux-$processor.tar.gz" -C "$work" --to-stdout "$name/mboxclean" >"$root/mboxclean"
  chmod 755 "$root/mboxclean"
  cp examples/sample.mbox "$root/"
  if [ "$processor" = x86_64 ]; then
    clean_sample "$root" /mboxclean
  else
    cp "$(command -v qemu-aarch64-static)" "$root/"
    clean_sample "$root" /qemu-aarch64-static /mboxclean
  fi
  echo "$processor: the static program alone cleans the sample as the native one does"
done

echo "== The zips' programs under Wine"
for bits in 64 32; do
  if [ "$bits" = 32 ]; then
    if ! runs_32bit_x86_programs || ! ensure_packages wine32:i386; then
      echo "SKIPPED: the 32-bit zip's program under Wine: this machine runs no" \
        "32-bit x86 program or has no 32-bit Wine"
      continue
    fi
    wine=(env WINEARCH=win32 /usr/lib/wine/wine)
  else
    wine=(env /usr/lib/wine/wine64)
  fi
  folder=$work/win$bits
  mkdir "$folder"
  unzip -q "$dist/$name-win$bits.zip" -d "$folder"
  cp examples/sample.mbox "$folder/"
  # A prefix of its own, quiet, with no offer to install Mono or Gecko.
  prefix=$work/wine$bits
  (cd "$folder" && WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= \
    "${wine[@]}" "$name-win$bits/mboxclean.exe" sample.mbox sample.cleaned.mbox >console)
  # Wine's server lingers a few seconds after its last program.
  WINEPREFIX=$prefix /usr/lib/wine/wineserver -w || true
  cmp "$folder/sample.cleaned.mbox" examples/sample.expected.mbox
  cmp "$folder/console" "$expected_console"
  echo "win$bits: mboxclean.exe from the zip cleans the sample as the native program does"
done

echo "== The source tarball alone"
alone=$work/alone
mkdir "$alone"
tar -xzf "$dist/$name.tar.gz" -C "$alone"
cmake -S "$alone/$name" -B "$alone/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$alone/build" --parallel 2 >/dev/null
if ctest --test-dir "$alone/build" --output-on-failure --no-tests=error >"$alone/ctest.log"; then
  grep "tests passed" "$alone/ctest.log"
else
  cat "$alone/ctest.log"
  exit 1
fi
echo "checks: $((SECONDS - first_end)) s"

echo "== Release, second run"
# At least a minute after the first ended, in a folder of another path.
wait_for=$((first_end + 60 - SECONDS))
[ "$wait_for" -gt 0 ] && sleep "$wait_for"
second=$work/second-run-in-another-folder
release_in "$second"

echo "== The two runs compared"
second_dist=$second/mboxclean/dist
if [ "$(ls "$dist")" != "$(ls "$second_dist")" ]; then
  printf 'the runs made different files:\n%s\n--\n%s\n' "$(ls "$dist")" "$(ls "$second_dist")" >&2
  exit 1
fi
same=yes
for base in $(ls "$dist"); do
  cmp -s "$dist/$base" "$second_dist/$base" && continue
  same=no
  echo "differs between the runs: $base" >&2
  if command -v diffoscope >/dev/null; then
    diffoscope "$dist/$base" "$second_dist/$base" >&2 || true
  fi
done
[ "$same" = yes ]
echo "both runs made the same $(ls "$dist" | wc -l) files, byte for byte"
echo "release stage: $((SECONDS - stage_start)) s"
