# Sourced by the scripts: installs the Debian packages that are missing.
# ensure_packages PACKAGE... ; returns non-zero if the installation fails.
ensure_packages() {
  local missing=()
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing ${missing[*]}" >&2
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq >&2 &&
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >&2
}

# What a build of the program alone needs: Python defines the benchmark
# target; gzip, for the manual page, comes with every Debian system.
ensure_program_packages() {
  ensure_packages cmake ninja-build g++ python3
}

# What every build and its tests need beside: groff renders the manual page
# in a test, and GNU time measures the benchmark's memory.
ensure_build_packages() {
  ensure_program_packages && ensure_packages libgtest-dev libgmock-dev groff-base time
}
