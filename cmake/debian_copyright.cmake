# Writes the Debian copyright file from LICENSE, so that the licence text
# has one home and the package cannot carry a stale copy of it:
#   cmake -DSOURCE=LICENSE -DOUTPUT=copyright -P debian_copyright.cmake
# LICENSE is a title line, a "Copyright (c) YEARS HOLDER" line and the
# licence's paragraphs; the copyright file is its machine-readable form,
# each paragraph of the text indented by one space and the empty lines
# between them written as " .".
file(READ "${SOURCE}" licence)
if(NOT licence MATCHES "^([^\n]+) License\n\nCopyright \\(c\\) ([^\n]+)\n\n(.+[^\n])\n$")
  message(FATAL_ERROR "${SOURCE} is not a title, a copyright line and the licence text")
endif()
set(name "${CMAKE_MATCH_1}")
set(holder "${CMAKE_MATCH_2}")
set(text "${CMAKE_MATCH_3}")
string(REPLACE "\n\n" "\n.\n" text "${text}")
string(REPLACE "\n" "\n " text "${text}")
file(WRITE "${OUTPUT}"
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: mboxclean\n"
  "\n"
  "Files: *\n"
  "Copyright: ${holder}\n"
  "License: ${name}\n"
  "\n"
  "License: ${name}\n"
  " ${text}\n")
