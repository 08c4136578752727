# The third-party notices of a program linked statically: it then holds
# code of the C and C++ runtimes, whose licences ask that their notices go
# with it. Looked up when the build is configured, from the Debian
# packages the compiler takes each runtime from (dpkg -S), so that the
# notices name exactly the sources this build links:
#   MBOXCLEAN_NOTICES       the file THIRD-PARTY-NOTICES in the build folder:
#                           each runtime, its licence, its source package
#                           and version and where that is published, then
#                           Debian's copyright file of each and the full
#                           texts of the licences
#   MBOXCLEAN_BUILT_USING   the same sources as a Debian Built-Using value
find_program(MBOXCLEAN_DPKG dpkg)
find_program(MBOXCLEAN_DPKG_QUERY dpkg-query)
if(NOT MBOXCLEAN_DPKG OR NOT MBOXCLEAN_DPKG_QUERY)
  message(FATAL_ERROR "A static or Windows build ships the runtimes' notices, which it reads "
          "from the Debian package database: dpkg and dpkg-query are needed (Debian or Ubuntu)")
endif()

# mboxclean_runtime_source(FILE UPSTREAM PREFIX): the package the compiler
# takes the library FILE from, and the source package UPSTREAM (a regular
# expression: glibc, gcc-12, ...) its code was built from. A cross
# toolchain's package is built from a source of its own that carries the
# real one; it names that in its Built-Using field. Sets PREFIX_package,
# PREFIX_version, PREFIX_architecture, PREFIX_source, PREFIX_source_version
# and PREFIX_copyright in the caller.
function(mboxclean_runtime_source file upstream prefix)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${file}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  file(REAL_PATH "${path}" path)
  execute_process(COMMAND ${MBOXCLEAN_DPKG} -S "${path}"
    OUTPUT_VARIABLE owner RESULT_VARIABLE failed ERROR_QUIET)
  if(failed OR NOT owner MATCHES "^([^:, ]+)(:[a-z0-9]+)?: ")
    message(FATAL_ERROR "${file} (${path}) belongs to no Debian package")
  endif()
  set(package ${CMAKE_MATCH_1})
  execute_process(COMMAND ${MBOXCLEAN_DPKG_QUERY} -W
    "-f=\${Version}\\n\${Architecture}\\n\${source:Package}\\n\${source:Version}\\n\${Built-Using}\\n"
    "${package}${CMAKE_MATCH_2}"
    OUTPUT_VARIABLE fields COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "\n" ";" fields "${fields}")
  list(GET fields 0 version)
  list(GET fields 1 architecture)
  list(GET fields 2 source)
  list(GET fields 3 source_version)
  list(GET fields 4 built_using)
  if(NOT source MATCHES "^(${upstream})$")
    if(NOT built_using MATCHES "(^|, )(${upstream}) \\(= ([^)]+)\\)")
      message(FATAL_ERROR "${package}, which holds ${path}, names no ${upstream} source it was "
              "built from (source ${source}, Built-Using: ${built_using})")
    endif()
    set(source ${CMAKE_MATCH_2})
    set(source_version ${CMAKE_MATCH_3})
  endif()
  file(REAL_PATH /usr/share/doc/${package}/copyright copyright)
  foreach(name package version architecture source source_version copyright)
    set(${prefix}_${name} "${${name}}" PARENT_SCOPE)
  endforeach()
endfunction()

# Each runtime the program holds: a short name, the library that shows
# where it comes from, the source package, its title, and its licence with
# the text in /usr/share/common-licenses (none where the copyright file
# holds them all).
set(runtimes "")
if(WIN32)
  list(APPEND runtimes mingw)
  set(mingw_entry "libmingwex.a;mingw-w64;The MinGW-w64 runtime and winpthreads")
  set(mingw_licence "the Zope Public License 2.1 (ZPL-2.1), the MIT (expat)\n            licence, BSD licences and public domain, each named\n            with its files in the copyright file below")
  set(mingw_text "")
else()
  list(APPEND runtimes glibc)
  set(glibc_entry "libc.a;glibc;glibc, the GNU C Library")
  set(glibc_licence "LGPL-2.1-or-later; some parts under other free licences,\n            each named in the copyright file below")
  set(glibc_text LGPL-2.1)
endif()
list(APPEND runtimes gcc)
set(gcc_entry "libstdc++.a;gcc-[0-9]+;libstdc++, libgcc and the other GCC runtime libraries")
set(gcc_licence "GPL-3.0-or-later with the GCC Runtime Library Exception\n            3.1, whose text is in the copyright file below")
set(gcc_text GPL-3)

if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(platform "32-bit Windows")
  else()
    set(platform "64-bit Windows")
  endif()
else()
  set(platform "Linux on ${CMAKE_SYSTEM_PROCESSOR}")
endif()
string(CONCAT notices
  "Third-party notices\n"
  "===================\n"
  "\n"
  "mboxclean ${PROJECT_VERSION}, the program for ${platform}.\n"
  "\n"
  "mboxclean itself is free software under the MIT licence (LICENSE). The\n"
  "program is linked statically, so it also holds code of the libraries\n"
  "below, each free software under its own licence. Each is named with its\n"
  "licence, the source it was built from and where that is published;\n"
  "Debian's copyright file of each and the full texts of the licences\n"
  "follow. The program's own source is the release's mboxclean-${PROJECT_VERSION}.tar.gz:\n"
  "with it and these sources the program can be rebuilt with a changed\n"
  "library.\n")
set(appendix "")
set(texts "")
set(MBOXCLEAN_BUILT_USING "")
foreach(runtime IN LISTS runtimes)
  list(GET ${runtime}_entry 0 library)
  list(GET ${runtime}_entry 1 upstream)
  list(GET ${runtime}_entry 2 title)
  mboxclean_runtime_source(${library} "${upstream}" found)
  set(published "${found_source}/${found_source_version}")
  set(built_as "${found_package} ${found_version} (${found_architecture})")
  string(APPEND notices "\n\n${title}\n"
    "  Licence:  ${${runtime}_licence}\n"
    "  Source:   Debian's source package ${found_source}, version ${found_source_version}:\n"
    "            https://sources.debian.org/src/${published}/\n"
    "            https://snapshot.debian.org/package/${published}/\n"
    "  Built as: ${built_as}\n")
  file(READ "${found_copyright}" copyright)
  string(APPEND appendix "\n\n==== ${title}: Debian's copyright file of ${found_package}\n\n${copyright}")
  list(APPEND texts ${${runtime}_text})
  if(MBOXCLEAN_BUILT_USING)
    string(APPEND MBOXCLEAN_BUILT_USING ", ")
  endif()
  string(APPEND MBOXCLEAN_BUILT_USING "${found_source} (= ${found_source_version})")
endforeach()
list(REMOVE_DUPLICATES texts)
foreach(text IN LISTS texts)
  file(READ /usr/share/common-licenses/${text} licence)
  string(APPEND appendix "\n\n==== The licence ${text} (/usr/share/common-licenses/${text})\n\n${licence}")
endforeach()
set(MBOXCLEAN_NOTICES ${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES)
# Rewritten only when it changes, so that a new configure rebuilds nothing.
file(WRITE ${MBOXCLEAN_NOTICES}.new "${notices}${appendix}")
file(COPY_FILE ${MBOXCLEAN_NOTICES}.new ${MBOXCLEAN_NOTICES} ONLY_IF_DIFFERENT)
file(REMOVE ${MBOXCLEAN_NOTICES}.new)
