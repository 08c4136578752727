# Installs a build into a fresh folder and checks the tree: it holds each
# file the install must hold and nothing else.
#   cmake -DBUILD_DIR=... -DINSTALL_DIR=... "-DFILES=path=built;..." -P check_install.cmake
# Each installed path must be the same bytes as its built file. With
# -DSOURCE_DIR=... "-DCONFIGURE=argument;...", BUILD_DIR is first made
# afresh from the sources with only the program built, as a user does
# before `cmake --install`; FILES then names the installed paths alone.
if(SOURCE_DIR)
  file(REMOVE_RECURSE "${BUILD_DIR}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${BUILD_DIR}" ${CONFIGURE}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "configuring ${BUILD_DIR} failed (${result}):\n${output}")
  endif()
  execute_process(
    COMMAND "${CMAKE_COMMAND}" --build "${BUILD_DIR}" --target mboxclean
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "building the mboxclean target failed (${result}):\n${output}")
  endif()
endif()

file(REMOVE_RECURSE "${INSTALL_DIR}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${INSTALL_DIR}"
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result}):\n${output}")
endif()

set(names "")
foreach(pair IN LISTS FILES)
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 installed)
  if(NOT EXISTS "${INSTALL_DIR}/${installed}")
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
  if(NOT SOURCE_DIR)
    list(GET pair 1 source)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${INSTALL_DIR}/${installed}" "${source}"
                    RESULT_VARIABLE differs)
    if(NOT differs EQUAL 0)
      message(FATAL_ERROR "${installed} differs from ${source}")
    endif()
  endif()
  list(APPEND names "${installed}")
endforeach()

file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE "${INSTALL_DIR}" "${INSTALL_DIR}/*")
list(REMOVE_ITEM found ${names})
if(found)
  list(JOIN found ", " found)
  message(FATAL_ERROR "installed but not expected: ${found}")
endif()
list(JOIN names ", " names)
message(STATUS "installed tree holds ${names}")
