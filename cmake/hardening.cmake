# The hardening every program of the project is built with, at least what a
# distribution's own tools get: a stack protector, fortified library calls,
# a program that loads at a random address, and data the loader makes
# read-only. scripts/release.sh's programs, the package and the ordinary
# build all come through here; tests/check_hardening.py checks the results.
#
# With CMAKE_BUILD_TYPE=None the caller's CFLAGS, CXXFLAGS and LDFLAGS are
# the whole story, as a distribution's package build wants: nothing is
# added that could override or duplicate its choices.
#
# A static Linux program is linked as a static PIE (-static-pie); one
# linked with plain -static is a fixed-address program, which the release
# check refuses.
option(MBOXCLEAN_HARDENING "Build with stack protection, fortified calls, PIE and RELRO" ON)

# MBOXCLEAN_HARDENED_BUILD says whether all of it is added, fortify too, so
# that tests/check_hardening.py can hold the build to it.
set(MBOXCLEAN_HARDENED_BUILD OFF)

include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)

if(MBOXCLEAN_HARDENING AND NOT CMAKE_BUILD_TYPE STREQUAL "None" AND NOT MSVC)
  set(hardening_compile -fstack-protector-strong)
  set(hardening_link -fstack-protector-strong)
  if(WIN32)
    # MinGW-w64's stack protector lives in libssp, which -static links into
    # the program: no DLL beside it. The address randomisation (with the
    # high-entropy kind on 64-bit) and DEP are said explicitly, so that
    # they hold whatever the linker's defaults; a 32-bit program may use
    # the 4 GiB a 64-bit Windows gives it.
    # No -fstack-clash-protection: GCC 12 for 64-bit MinGW-w64 crashes with
    # it (an internal error in seh_emit_stackalloc), and Windows programs
    # already touch every page of a large frame in ___chkstk_ms, which is
    # what the option adds elsewhere.
    list(APPEND hardening_link -Wl,--dynamicbase -Wl,--nxcompat)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
      list(APPEND hardening_link -Wl,--high-entropy-va)
    else()
      list(APPEND hardening_link -Wl,--large-address-aware)
    endif()
  else()
    list(APPEND hardening_compile -fstack-clash-protection)
    list(APPEND hardening_link -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
      list(APPEND hardening_compile -fcf-protection)
    elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
      list(APPEND hardening_compile -mbranch-protection=standard)
    endif()
    # Position-independent code throughout, the library too (-fPIE, not
    # the -fPIC CMake gives a library: calls within the program need no
    # indirection). -static-pie makes the program a PIE by itself, and a
    # -pie after it would make it dynamic again.
    list(APPEND hardening_compile -fPIE)
    if(NOT CMAKE_EXE_LINKER_FLAGS MATCHES "(^| )-static-pie( |$)")
      list(APPEND hardening_link -pie)
    endif()
  endif()
  foreach(flag IN LISTS hardening_compile)
    string(MAKE_C_IDENTIFIER "MBOXCLEAN_HAS${flag}" supported)
    check_cxx_compiler_flag(${flag} ${supported})
    if(${supported})
      add_compile_options(${flag})
    endif()
  endforeach()
  add_link_options(${hardening_link})

  # Fortified calls need the optimiser, which a Debug build turns off, and
  # would only hide from the sanitizers the calls they check themselves. A
  # compiler that already defines the macro (as Ubuntu's does) keeps its
  # level.
  check_cxx_source_compiles("
    #ifdef _FORTIFY_SOURCE
    #error already set
    #endif
    int main() { return 0; }" MBOXCLEAN_FORTIFY_UNSET)
  if(MBOXCLEAN_FORTIFY_UNSET AND NOT MBOXCLEAN_SANITIZE AND NOT MBOXCLEAN_FUZZ)
    add_compile_definitions($<$<AND:$<COMPILE_LANGUAGE:CXX>,$<NOT:$<CONFIG:Debug>>>:_FORTIFY_SOURCE=2>)
    if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
      set(MBOXCLEAN_HARDENED_BUILD ON)
    endif()
  endif()
endif()
