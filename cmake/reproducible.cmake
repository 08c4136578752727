# MBOXCLEAN_REPRODUCIBLE: the program carries nothing of the folders or the
# machine it was built on, so that two builds of one commit with the same
# compiler are the same bytes wherever they ran (scripts/release.sh builds
# with it on; docs/releasing.md says what else that takes):
#   - the source and build folders are mapped to "." in everything the
#     compiler writes (file names of assertions, debug information);
#   - an ELF program loses its .comment section, the compiler's version
#     note that every object and the C runtime's start files add.
# The time stamps in the packages and in a Windows program's header are
# SOURCE_DATE_EPOCH's where it is set, as CPack and the linker read it.
option(MBOXCLEAN_REPRODUCIBLE "Build a program that is the same bytes in any folder" OFF)

if(MBOXCLEAN_REPRODUCIBLE)
  if(MSVC)
    message(FATAL_ERROR "MBOXCLEAN_REPRODUCIBLE needs GCC or clang")
  endif()
  # The build folder last: where it lies inside the source folder, the
  # later map is the one that applies.
  add_compile_options(
    -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
    -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
endif()

# mboxclean_reproducible_program(TARGET): the .comment section goes once
# the program is linked, before the install or a package strips it.
function(mboxclean_reproducible_program target)
  if(MBOXCLEAN_REPRODUCIBLE AND NOT WIN32)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment $<TARGET_FILE:${target}>
      VERBATIM)
  endif()
endfunction()
