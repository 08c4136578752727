// Prints the process's ANSI code page, for check_manifest.py, which runs
// it built with the program's manifest and without.
#include <windows.h>

#include <cstdio>

int main() {
  std::printf("%u\n", GetACP());
  return 0;
}
