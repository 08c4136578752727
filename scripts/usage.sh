# Sourced first by each script that takes no arguments, before it changes
# folder or does anything else:
#   . "$(dirname "$0")/usage.sh"
# --help (or -h) prints the script's opening comment as its usage and ends
# it; any other argument is refused with status 2.
if [ $# -gt 0 ]; then
  case $1 in
    -h | --help)
      echo "usage: bash $0"
      # The comment from the second line to the first line that is none.
      sed -n '2,/^[^#]/s/^#\( \|$\)//p' "$0"
      exit 0
      ;;
    *)
      echo "$(basename "$0"): takes no arguments, got '$1' (--help says what it does)" >&2
      exit 2
      ;;
  esac
fi
