# The manual page of this version, what `cmake --install` puts where, and
# the packages of `cmake --build BUILD --target package`: a Debian package
# on POSIX, a zip in the Windows build.
include(GNUInstallDirs)

set(MBOXCLEAN_MAINTAINER "mboxclean developers <maintainers@mboxclean.example>")
# Every Linux build for another machine links statically, as may a native
# one (-DCMAKE_EXE_LINKER_FLAGS=-static-pie, or -static): the program then
# needs no library of the system.
if(CMAKE_EXE_LINKER_FLAGS MATCHES "(^| )-static(-pie)?( |$)")
  set(MBOXCLEAN_STATIC_PROGRAM ON)
else()
  set(MBOXCLEAN_STATIC_PROGRAM OFF)
endif()
# A static program holds code of the C and C++ runtimes: their notices go
# with it (MBOXCLEAN_NOTICES), and its package names their sources.
set(MBOXCLEAN_NOTICES "")
if(WIN32 OR MBOXCLEAN_STATIC_PROGRAM)
  include(cmake/third_party_notices.cmake)
endif()
set(manual ${PROJECT_BINARY_DIR}/mboxclean.1)
configure_file(man/mboxclean.1.in ${manual} @ONLY)

# The zip unpacks to one folder of its own name, for the program's word size.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(zip_folder mboxclean-${PROJECT_VERSION}-win32)
else()
  set(zip_folder mboxclean-${PROJECT_VERSION}-win64)
endif()

if(WIN32)
  # The zip is what a Windows user unzips: the program and, as CR LF text
  # at its top, a README written for Windows, the manual page, the rules,
  # the behaviour notes with their Windows part, the licence and the
  # changelog. Each document's links name the others as they are there.
  find_program(GROFF groff REQUIRED)
  add_custom_command(OUTPUT mboxclean.man.txt
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${GROFF} -man -Tascii -P-cbou ${manual} > mboxclean.man.txt
    DEPENDS ${manual} VERBATIM)
  set(zip_texts
      mboxclean.txt=${PROJECT_BINARY_DIR}/mboxclean.man.txt
      README.txt=${PROJECT_SOURCE_DIR}/packaging/README-windows.txt
      rules.txt=${PROJECT_SOURCE_DIR}/docs/rules.md
      behaviour.txt=${PROJECT_SOURCE_DIR}/docs/behaviour.md
      windows-behaviour.txt=${PROJECT_SOURCE_DIR}/docs/windows-behaviour.md
      LICENSE.txt=${PROJECT_SOURCE_DIR}/LICENSE
      CHANGELOG.txt=${PROJECT_SOURCE_DIR}/CHANGELOG.md)
  set(zip_files "")
  foreach(pair IN LISTS zip_texts)
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 name)
    list(GET pair 1 source)
    add_custom_command(OUTPUT zip/${name}
      COMMAND ${CMAKE_COMMAND} -DSOURCE=${source} -DOUTPUT=${PROJECT_BINARY_DIR}/zip/${name}
              -DZIP_FOLDER=${zip_folder} -P ${PROJECT_SOURCE_DIR}/cmake/windows_text.cmake
      DEPENDS ${source} cmake/windows_text.cmake VERBATIM)
    list(APPEND zip_files ${PROJECT_BINARY_DIR}/zip/${name})
  endforeach()
  # The notices are others' texts: CR LF, but their names left as they are.
  add_custom_command(OUTPUT zip/THIRD-PARTY-NOTICES.txt
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${MBOXCLEAN_NOTICES} -DKEEP_NAMES=ON
            -DOUTPUT=${PROJECT_BINARY_DIR}/zip/THIRD-PARTY-NOTICES.txt
            -P ${PROJECT_SOURCE_DIR}/cmake/windows_text.cmake
    DEPENDS ${MBOXCLEAN_NOTICES} cmake/windows_text.cmake VERBATIM)
  list(APPEND zip_files ${PROJECT_BINARY_DIR}/zip/THIRD-PARTY-NOTICES.txt)
  add_custom_target(package_documents ALL DEPENDS ${zip_files})
  install(TARGETS mboxclean RUNTIME DESTINATION .)
  install(FILES ${zip_files} DESTINATION .)
else()
  # Debian's rules: the page and the changelog gzipped at the highest level
  # and without a timestamp, so that the package is the same on every build.
  find_program(GZIP gzip REQUIRED)
  add_custom_command(OUTPUT mboxclean.1.gz
    COMMAND ${GZIP} -9nf -k ${manual}
    DEPENDS ${manual} VERBATIM)
  add_custom_command(OUTPUT changelog.gz
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}/CHANGELOG.md
            -DOUTPUT=${PROJECT_BINARY_DIR}/changelog "-DMAINTAINER=${MBOXCLEAN_MAINTAINER}"
            -P ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.cmake
    COMMAND ${GZIP} -9nf changelog
    DEPENDS CHANGELOG.md cmake/debian_changelog.cmake VERBATIM)
  add_custom_command(OUTPUT copyright
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}/LICENSE
            -DOUTPUT=${PROJECT_BINARY_DIR}/copyright
            -P ${PROJECT_SOURCE_DIR}/cmake/debian_copyright.cmake
    DEPENDS LICENSE cmake/debian_copyright.cmake VERBATIM)
  # The rules and the behaviour notes, as the zip has them: what exactly is
  # removed and kept, which the manual page only sums up.
  set(notes "")
  foreach(name rules behaviour windows-behaviour)
    add_custom_command(OUTPUT ${name}.md.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/docs/${name}.md ${name}.md
      COMMAND ${GZIP} -9nf ${name}.md
      DEPENDS docs/${name}.md VERBATIM)
    list(APPEND notes ${PROJECT_BINARY_DIR}/${name}.md.gz)
  endforeach()
  add_custom_target(package_documents ALL DEPENDS mboxclean.1.gz changelog.gz copyright ${notes})
  install(TARGETS mboxclean RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_BINARY_DIR}/mboxclean.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # `cmake --install` gives the upstream documents; the Debian package
  # carries the same in Debian's form instead, and its lintian override:
  # the package's own files are a component that only CPack installs.
  install(FILES LICENSE CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
          COMPONENT upstream_documents)
  install(FILES ${PROJECT_BINARY_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian_package EXCLUDE_FROM_ALL)
  install(FILES ${notes} DESTINATION ${CMAKE_INSTALL_DOCDIR})
  if(MBOXCLEAN_NOTICES)
    install(FILES ${MBOXCLEAN_NOTICES} DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endif()
  if(MBOXCLEAN_STATIC_PROGRAM)
    # lintian counts a static program as an error unless the package says
    # it is meant; this file says so, and why.
    install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
            RENAME mboxclean COMPONENT debian_package EXCLUDE_FROM_ALL)
  endif()
endif()
# Whatever the install rules name is built with the program, so that
# `cmake --install` works after building only the mboxclean target.
add_dependencies(mboxclean package_documents)

set(CPACK_PACKAGE_NAME mboxclean)
set(CPACK_PACKAGE_VENDOR "mboxclean developers")
set(CPACK_PACKAGE_CONTACT "${MBOXCLEAN_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "write a cleaned copy of a mailbox file")
# One paragraph, in lines that fit a terminal as Debian asks.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "mboxclean reads a mailbox of messages that each begin with a line"
  "starting with 'From ' and writes a cleaned copy: trace, extension and"
  "list-management header fields are dropped, list footers (sponsor blocks,"
  "unsubscribe notices) are removed from plain-text bodies with everything"
  "after them, signature separators that end a message are dropped, a"
  "message that ends in empty lines is followed by exactly two empty lines"
  "before the next 'From ' line (by none at the end of the input), and"
  "every line ends with a single LF. It works in one pass, byte for byte,"
  "with no options; exit status 0 means the output is complete, any other"
  "that the run failed and the output may be incomplete.")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${zip_folder})
else()
  set(CPACK_GENERATOR DEB)
  # One package of the program's files and the package's own.
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL Unspecified debian_package)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MBOXCLEAN_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION mail)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  if(CMAKE_CROSSCOMPILING)
    # dpkg names this machine's architecture; a cross build's is the target's.
    set(debian_architecture_of_aarch64 arm64)
    set(debian_architecture_of_s390x s390x)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${debian_architecture_of_${CMAKE_SYSTEM_PROCESSOR}})
  endif()
  # CPack writes no Built-Using field, but writes each field's value as it
  # is: the field rides on the line of the Source field.
  if(MBOXCLEAN_BUILT_USING)
    set(CPACK_DEBIAN_PACKAGE_SOURCE "mboxclean\nBuilt-Using: ${MBOXCLEAN_BUILT_USING}")
  endif()
  # A static program's package depends on nothing; otherwise the Depends
  # line is what dpkg-shlibdeps finds the program linked against.
  if(NOT MBOXCLEAN_STATIC_PROGRAM)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
endif()
include(CPack)
