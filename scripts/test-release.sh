#!/usr/bin/env bash
# Makes the release of the current commit twice and tries it as its users
# would:
#   1. scripts/release.sh in a fresh clone in one temporary folder, signed
#      with a throwaway key made in a temporary GNUPGHOME;
#   2. its dist/ checked by tests/check_release.py (every artifact's name,
#      contents, owners and modes; the packages' Depends and Built-Using
#      lines against their programs; the third-party notices; the build
#      record against the toolchains' packages; SHA256SUMS), lintian on
#      both packages, the signature with gpg --verify in a keyring that
#      holds only the public key (and refused for a changed SHA256SUMS),
#      sha256sum -c in dist/, and every program's hardening
#      (tests/check_hardening.py);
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
#      path, at least a minute after the first run ended, unsigned, and
#      with a polluted environment: compilers, flags, CMake, tar and gzip
#      settings exported, and core.autocrlf=true for the clone and the
#      release (a HOME whose .gitconfig sets it, and GIT_CONFIG_*); both
#      dist/ folders compared byte for byte, all but the first's
#      SHA256SUMS.asc (with diffoscope on a file that differs, where it is
#      installed).
# It tests the commit, not uncommitted changes: the clones are of HEAD.
set -euo pipefail
. "$(dirname "$0")/usage.sh"
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh
. scripts/cross-build.sh
ensure_build_packages
# devscripts for hardening-check, gnupg for the throwaway signing key.
ensure_packages lintian dpkg-dev qemu-user-static wine64 unzip devscripts gnupg
ensure_native_program

version=$(sed -n 's/^project(mboxclean VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=mboxclean-$version
top=$PWD
work=$(mktemp -d "${TMPDIR:-/tmp}/mboxclean-release.XXXXXX")
# The agents gpg starts for the temporary keyrings end with them.
gnupg=$work/gnupg
user_gnupg=$work/gnupg-user
end_test() {
  local home
  for home in "$gnupg" "$user_gnupg"; do
    [ -d "$home" ] && gpgconf --homedir "$home" --kill gpg-agent 2>/dev/null
  done
  rm -rf "$work"
}
trap end_test EXIT

# release_in FOLDER [VARIABLE=VALUE...]: a fresh clone of HEAD in
# FOLDER/mboxclean, and its release, both with the VARIABLEs set; its
# output also in FOLDER/release.log. Prints how long it took.
release_in() {
  local folder=$1 clone=$1/mboxclean start=$SECONDS commit
  shift
  commit=$(git rev-parse HEAD)
  mkdir -p "$folder"
  env "$@" git clone --quiet --no-hardlinks "$top" "$clone"
  env "$@" git -C "$clone" checkout --quiet --detach "$commit"
  env "$@" bash "$clone/scripts/release.sh" | tee "$folder/release.log"
  echo "release in $clone: $((SECONDS - start)) s"
}

stage_start=$SECONDS
echo "== Release, first run, signed with a throwaway key"
mkdir -m 700 "$gnupg" "$user_gnupg"
GNUPGHOME=$gnupg gpg --batch --quiet --passphrase '' --quick-generate-key \
  "mboxclean release test <release-test@mboxclean.example>" ed25519 sign never
key=$(GNUPGHOME=$gnupg gpg --with-colons --list-keys | awk -F: '/^fpr/ { print $10; exit }')
first=$work/first
release_in "$first" GNUPGHOME="$gnupg" MBOXCLEAN_SIGNING_KEY="$key"
first_end=$SECONDS
dist=$first/mboxclean/dist

echo "== The artifacts"
python3 tests/check_release.py dist "$dist" --version "$version" --source "$first/mboxclean"
for deb in "$dist"/*.deb; do
  lintian --fail-on error "$deb"
  echo "lintian: $(basename "$deb"): no error"
done
# As a user checks a download: the signature, with only the public key.
GNUPGHOME=$gnupg gpg --armor --export "$key" | GNUPGHOME=$user_gnupg gpg --batch --quiet --import
GNUPGHOME=$user_gnupg gpg --batch --verify "$dist/SHA256SUMS.asc" "$dist/SHA256SUMS"
echo "gpg --verify: SHA256SUMS.asc is a good signature of SHA256SUMS by $key"
cp "$dist/SHA256SUMS" "$work/SHA256SUMS.changed"
echo "0000000000000000000000000000000000000000000000000000000000000000  extra" >>"$work/SHA256SUMS.changed"
if GNUPGHOME=$user_gnupg gpg --batch --verify "$dist/SHA256SUMS.asc" "$work/SHA256SUMS.changed" 2>/dev/null; then
  echo "gpg --verify accepts the signature for a changed SHA256SUMS" >&2
  exit 1
fi
echo "gpg --verify: refuses it for a changed SHA256SUMS"
(cd "$dist" && sha256sum --check --quiet SHA256SUMS) && echo "sha256sum --check: every file matches"
python3 tests/check_hardening.py release "$first/mboxclean"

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

echo "== Release, second run, unsigned, in a polluted environment"
# At least a minute after the first ended, in a folder of another path.
wait_for=$((first_end + 60 - SECONDS))
[ "$wait_for" -gt 0 ] && sleep "$wait_for"
second=$work/second-run-in-another-folder
# What a releaser may have set: each would change the artifacts, or break
# a build, if it reached one.
polluted_home=$work/polluted-home
mkdir "$polluted_home"
git config --file "$polluted_home/.gitconfig" core.autocrlf true
release_in "$second" HOME="$polluted_home" \
  GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0=core.autocrlf GIT_CONFIG_VALUE_0=true \
  CC=clang CXX=clang++ CFLAGS="-O0 -g" CXXFLAGS="-O1 -g -fno-inline -DNOTHING=1" \
  CPPFLAGS=-D_FORTIFY_SOURCE=1 LDFLAGS="-Wl,-z,relro -Wl,--build-id=sha1" \
  CMAKE_BUILD_TYPE=Debug CMAKE_GENERATOR="Unix Makefiles" \
  CMAKE_TOOLCHAIN_FILE="$top/cmake/s390x-linux-gnu.cmake" DESTDIR="$work/elsewhere" \
  TAR_OPTIONS=--format=posix GZIP=-1
grep -q "^release: cleared the build settings" "$second/release.log"
grep -q "^release: unsigned" "$second/release.log"

echo "== The two runs compared"
second_dist=$second/mboxclean/dist
# Only the first run was signed.
first_files=$(ls "$dist" | grep -vx SHA256SUMS.asc)
if [ "$first_files" != "$(ls "$second_dist")" ]; then
  printf 'the runs made different files:\n%s\n--\n%s\n' "$first_files" "$(ls "$second_dist")" >&2
  exit 1
fi
same=yes
for base in $first_files; do
  cmp -s "$dist/$base" "$second_dist/$base" && continue
  same=no
  echo "differs between the runs: $base" >&2
  if command -v diffoscope >/dev/null; then
    diffoscope "$dist/$base" "$second_dist/$base" >&2 || true
  fi
done
[ "$same" = yes ]
echo "both runs made the same $(echo "$first_files" | wc -l) files, byte for byte"
echo "release stage: $((SECONDS - stage_start)) s"
