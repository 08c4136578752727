#!/usr/bin/env bash
# Builds every artifact of a release of the current commit, at the version
# set in the top CMakeLists.txt, into dist/:
#   mboxclean-V.tar.gz                  the source: every tracked file
#   mboxclean_V_amd64.deb               the Debian package, as the package
#                                       target builds it
#   mboxclean_V_arm64.deb               the same for ARM64, its program static
#   mboxclean-V-linux-x86_64.tar.gz,    a static program for any Linux of
#   mboxclean-V-linux-aarch64.tar.gz    its processor, with its documents
#   mboxclean-V-win64.zip,              the Windows programs and their
#   mboxclean-V-win32.zip               documents
#   mboxclean-V.buildinfo               the build record: the commit, the
#                                       settings and the version of every
#                                       Debian package the bytes depend on
#   SHA256SUMS                          the checksums of all the above, as
#                                       sha256sum writes them
#   SHA256SUMS.asc                      its signature, where
#                                       MBOXCLEAN_SIGNING_KEY names a key
# Everything is built from the source tarball itself, unpacked in
# build-release/: nothing outside the commit gets in, and the tarball is
# what the programs are built from. Two runs on one commit, in any folders
# and at any time, give the same bytes (docs/releasing.md says how).
set -euo pipefail
. "$(dirname "$0")/usage.sh"
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh
ensure_build_packages
ensure_packages dpkg-dev g++-aarch64-linux-gnu g++-mingw-w64-x86-64 g++-mingw-w64-i686
. scripts/release-record.sh
# Only the commit and the packages in the build record make the bytes.
clear_build_environment

# Whoever runs it, with whatever settings: the files' modes, the order of
# names and every time stamp come from here and from the commit.
umask 022
export LC_ALL=C TZ=UTC
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH

commit=$(git rev-parse HEAD)
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "release: the work tree has uncommitted changes; they are not in the" \
    "release, which is built from commit $commit" >&2
fi
version=$(git show HEAD:CMakeLists.txt |
  sed -n 's/^project(mboxclean VERSION \([0-9.]*\).*/\1/p')
name=mboxclean-$version
work=$PWD/build-release
dist=$PWD/dist
rm -rf "$work" "$dist"
mkdir -p "$work" "$dist"

echo "== $name from commit $commit, dated $(date -d "@$SOURCE_DATE_EPOCH" -R)"
# tar.umask: the modes are 644 and 755 whatever the user's git settings;
# the line ends are the repository's (.gitattributes), whatever a clone's
# core.autocrlf or core.eol, its attributes file or the system's.
GIT_ATTR_NOSYSTEM=1 git -c tar.umask=022 -c core.autocrlf=false -c core.eol=lf \
  -c core.attributesFile=/dev/null archive --format=tar --prefix="$name/" HEAD |
  gzip -9n >"$dist/$name.tar.gz"
tar -xzf "$dist/$name.tar.gz" -C "$work"
source_dir=$work/$name

# build DIR TARGET [CMAKE_ARGUMENT...]: a Release build of the program alone,
# without its tests or the benchmark, in build-release/DIR.
build() {
  local dir=$work/$1 target=$2
  shift 2
  cmake -S "$source_dir" -B "$dir" -G Ninja --no-warn-unused-cli -DCMAKE_BUILD_TYPE=Release \
    -DMBOXCLEAN_TESTS=OFF -DMBOXCLEAN_REPRODUCIBLE=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON "$@" >/dev/null
  cmake --build "$dir" --target "$target" --parallel 2 >/dev/null
}

# linux_tarball DIR ARCH: the static program of build-release/DIR, stripped
# as the install strips it, in one folder with its manual page and
# documents (the rules and behaviour notes as they are in docs/), every
# entry owned by root and dated with the commit.
linux_tarball() {
  local dir=$work/$1 stage=$work/$1-tarball
  cmake --install "$dir" --prefix "$stage/install" --strip >/dev/null
  mkdir "$stage/$name"
  cp "$stage/install/bin/mboxclean" "$stage/$name/mboxclean"
  cp "$dir/mboxclean.1" "$stage/$name/mboxclean.1"
  cp "$source_dir/packaging/README-linux.txt" "$stage/$name/README"
  cp "$source_dir"/docs/{rules,behaviour,windows-behaviour}.md "$stage/$name/"
  cp "$source_dir/LICENSE" "$source_dir/CHANGELOG.md" "$stage/$name/"
  cp "$dir/THIRD-PARTY-NOTICES" "$stage/$name/"
  tar --sort=name --format=gnu --owner=0 --group=0 --numeric-owner \
    --mtime="@$SOURCE_DATE_EPOCH" --mode=u=rwX,go=rX -C "$stage" -cf - "$name" |
    gzip -9n >"$dist/$name-linux-$2.tar.gz"
}

echo "== Debian package, amd64"
build linux-amd64 package
cp "$work/linux-amd64/mboxclean_${version}_amd64.deb" "$dist/"

echo "== Static program, x86-64 Linux"
build linux-x86_64-static mboxclean -DCMAKE_EXE_LINKER_FLAGS=-static-pie
linux_tarball linux-x86_64-static x86_64

echo "== Debian package and static program, ARM64 Linux"
build linux-aarch64 package -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
cp "$work/linux-aarch64/mboxclean_${version}_arm64.deb" "$dist/"
linux_tarball linux-aarch64 aarch64

# CPack's zip records its files' owners and modes as it finds them; the
# copy in dist/ holds the same bytes under fixed ones.
for bits in 64 32; do
  echo "== Windows zip, ${bits}-bit"
  toolchain_file=mingw-w64-x86_64
  [ "$bits" = 32 ] && toolchain_file=mingw-w64-i686
  build "win$bits" package -DCMAKE_TOOLCHAIN_FILE="cmake/$toolchain_file.cmake"
  python3 "$source_dir/scripts/normalize-zip.py" "$work/win$bits/$name-win$bits.zip" \
    "$dist/$name-win$bits.zip"
done

write_buildinfo "$dist/$name.buildinfo" "$commit" "$version"
cd "$dist"
sha256sum -- * >SHA256SUMS
echo "== Built with ($name.buildinfo)"
sed -n '/^Installed-Build-Depends:/,$p' "$name.buildinfo"
echo "== dist/"
cat SHA256SUMS
sign_checksums "$dist"
