# Sourced by scripts/release.sh: what a release takes from the machine it
# is built on, and what it says about itself.

# The Debian packages whose files go into an artifact or make its bytes:
# the compilers, their libraries and binutils for each of the five builds,
# the C and C++ libraries linked in or against, the tools that write the
# archives, and the libraries those tools load. binutils-multiarch, where
# installed, replaces the native objcopy, strip and ar.
release_packages=(
  g++ g++-12 gcc-12 cpp-12 libstdc++-12-dev libgcc-12-dev libc6-dev linux-libc-dev
  libc6 libstdc++6 libgcc-s1 binutils binutils-x86-64-linux-gnu binutils-multiarch
  g++-aarch64-linux-gnu g++-12-aarch64-linux-gnu gcc-12-aarch64-linux-gnu
  cpp-12-aarch64-linux-gnu libstdc++-12-dev-arm64-cross libgcc-12-dev-arm64-cross
  libc6-dev-arm64-cross libc6-arm64-cross libstdc++6-arm64-cross libgcc-s1-arm64-cross linux-libc-dev-arm64-cross binutils-aarch64-linux-gnu
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix gcc-mingw-w64-base
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix
  mingw-w64-x86-64-dev mingw-w64-i686-dev mingw-w64-common
  binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
  libbinutils libctf0 libctf-nobfd0 libjansson4 libisl23 libmpc3 libmpfr6 libgmp10
  zlib1g libzstd1
  cmake cmake-data ninja-build libarchive13 dpkg dpkg-dev groff-base gzip tar git)

# The variables of the caller that the builds keep; every other one is
# cleared, and these are set.
release_kept_variables=(HOME USER LOGNAME TERM)
release_path=/usr/sbin:/usr/bin:/sbin:/bin

# clear_build_environment: from here on the builds see nothing of the
# caller's environment but release_kept_variables: no CC, CXX, CFLAGS,
# CXXFLAGS, CPPFLAGS, LDFLAGS, CMAKE_*, DESTDIR, GZIP, TAR_OPTIONS and the
# like, and a PATH of the system's own folders, so that the tools are the
# packages the build record names. caller_environment keeps the whole of
# it, for the signature, and signing_key the key it names.
clear_build_environment() {
  mapfile -d '' caller_environment < <(env -0)
  signing_key=${MBOXCLEAN_SIGNING_KEY:-}
  local variable cleared=() kept
  for variable in $(compgen -e); do
    # PWD and SHLVL are the shell's own.
    for kept in "${release_kept_variables[@]}" PATH LC_ALL TZ SOURCE_DATE_EPOCH PWD SHLVL; do
      [ "$variable" = "$kept" ] && continue 2
    done
    case $variable in
      CC | CXX | CPP | *FLAGS | CMAKE_* | CPACK_* | CTEST_* | DESTDIR | GZIP | TAR_OPTIONS | \
        PYTHON* | DEB_* | DPKG_* | GCC_* | COMPILER_PATH | LIBRARY_PATH | CPATH | \
        C_INCLUDE_PATH | CPLUS_INCLUDE_PATH | LD_* | GIT_* | MAKEFLAGS | NINJA_*)
        cleared+=("$variable") ;;
    esac
    unset "$variable" 2>/dev/null || true
  done
  export PATH=$release_path
  echo "release: the builds see no variable of the caller's environment but" \
    "${release_kept_variables[*]}; PATH is $PATH, and LC_ALL, TZ and SOURCE_DATE_EPOCH are set here"
  if [ ${#cleared[@]} -gt 0 ]; then
    echo "release: cleared the build settings ${cleared[*]}"
  fi
}

# write_buildinfo FILE COMMIT VERSION: the build record of the release,
# in the form of a Debian control file: the commit, the settings and every
# package of release_packages that is installed, with /usr/bin/python3's,
# each as NAME:ARCHITECTURE (= VERSION).
write_buildinfo() {
  local python python_packages
  python=$(readlink -f /usr/bin/python3)
  # The interpreter, the program behind it, and the standard library
  # whose zipfile writes the zips.
  python_packages=$(dpkg -S /usr/bin/python3 "$python" \
    "$(/usr/bin/python3 -I -c 'import zipfile; print(zipfile.__file__)')" |
    sed 's/:.*//')
  {
    echo "Format: 1.0"
    echo "Source: mboxclean"
    echo "Version: $3"
    echo "Commit: $2"
    echo "Build-Command: scripts/release.sh"
    echo "Build-Architecture: $(dpkg --print-architecture)"
    echo "Environment:"
    echo " LC_ALL=C"
    echo " PATH=$release_path"
    echo " SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH"
    echo " TZ=UTC"
    echo " umask 022"
    echo "Installed-Build-Depends:"
    # dpkg-query also lists a package it knows but is not installed, and a
    # library's copy for another architecture (Wine's i386 ones): only the
    # installed ones ("ii") of this architecture or of all.
    dpkg-query -W -f='${db:Status-Abbrev} ${Package}:${Architecture} (= ${Version})\n' \
      "${release_packages[@]}" $python_packages 2>/dev/null |
      sed -n "s/^ii  *\([^ ]*:\($(dpkg --print-architecture)\|all\) \)/ \1/p" |
      LC_ALL=C sort -u | sed '$!s/$/,/'
  } >"$1"
}

# sign_checksums FOLDER: with a key named in MBOXCLEAN_SIGNING_KEY (a
# fingerprint, key ID or user ID gpg knows), FOLDER/SHA256SUMS.asc, its
# detached armoured signature, made in the caller's environment (its
# GNUPGHOME, agent and pinentry); without one, a note that the release is
# unsigned.
sign_checksums() {
  if [ -z "$signing_key" ]; then
    echo "release: unsigned: no OpenPGP key named in MBOXCLEAN_SIGNING_KEY, so no SHA256SUMS.asc"
    return 0
  fi
  env -i "${caller_environment[@]}" gpg --yes --armor --detach-sign \
    --local-user "$signing_key" --output "$1/SHA256SUMS.asc" "$1/SHA256SUMS"
  echo "release: signed: SHA256SUMS.asc, by the key $signing_key"
}
