# Writes a text file as the Windows zip carries it:
#   cmake -DSOURCE=docs/rules.md -DOUTPUT=rules.txt [-DZIP_FOLDER=NAME] -P windows_text.cmake
# @ZIP_FOLDER@ in the text becomes ZIP_FOLDER, the name of the folder the
# zip unpacks to, so that the README's examples name the program's path.
# Lines end in CR LF, for every Windows editor; a text with bytes beyond
# ASCII starts with the UTF-8 byte order mark, without which older ones
# read it in the ANSI code page. The documents go in as NAME.txt, so each
# name of one, NAME.md or docs/NAME.md, is written NAME.txt, and so is the
# licence's name, LICENSE; a name of a document the zip lacks then shows up
# in the zip's reference check.
file(READ "${SOURCE}" text)
string(FIND "${text}" "\r" cr)
if(NOT cr EQUAL -1)
  message(FATAL_ERROR "${SOURCE} already holds a CR")
endif()
# With -DKEEP_NAMES=ON (a text not of this project, such as the third-party
# notices) the names stay as they are.
if(NOT KEEP_NAMES)
  string(REGEX REPLACE "(docs/)?([A-Za-z0-9_-]+)\\.md" "\\2.txt" text "${text}")
  string(REGEX REPLACE "LICENSE([^.]|$)" "LICENSE.txt\\1" text "${text}")
endif()
if(DEFINED ZIP_FOLDER)
  # A bracket argument, which CMake never expands itself.
  string(REPLACE [=[@ZIP_FOLDER@]=] "${ZIP_FOLDER}" text "${text}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
# A byte beyond ASCII is one outside 1-127 (a text holds no NUL); a class,
# not a pattern over the hex digits, whose backtracking overflows the stack
# on a text of some 100 KB.
string(ASCII 1 first)
string(ASCII 127 last)
if(text MATCHES "[^${first}-${last}]")
  string(ASCII 239 187 191 bom)
  string(PREPEND text "${bom}")
endif()
file(WRITE "${OUTPUT}" "${text}")
