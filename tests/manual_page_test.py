#!/usr/bin/env python3
"""Checks the manual page: it renders without a single warning, has the
conventional sections in order, and its EXIT STATUS lists exactly the
statuses the program can end with (0 and every code in error_codes.h), and
its title line carries the build's version and release date. At the line
lengths of narrow, common and wide terminals, the quoted byte strings whose
space matters ("From ", "-- ", "- fido7.") keep exactly that one space:
never broken across lines, never stretched by justification. On a terminal
of 80 columns (MANWIDTH=80), every line fits, the examples too.

Usage: manual_page_test.py PAGE ERROR_CODES_HEADER VERSION DATE
"""

import argparse
import os
import re
import subprocess
import sys

SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "EXAMPLES", "NOTES"]

# Line lengths of a narrow, a common and a wide terminal, in columns.
WIDTHS = (60, 80, 100)
# The terminal every line must fit, in columns.
FITS_WIDTH = 80
# Each quoted string as -Tascii renders it: the words around its space(s).
QUOTED_WITH_SPACE = (("From", ""), ("--", ""), ("-", "fido7."))


def render(page, *options):
    result = subprocess.run(
        ["groff", "-man", "-ww", *options, page], capture_output=True, env=dict(os.environ, LC_ALL="C")
    )
    if result.returncode != 0 or result.stderr:
        sys.exit(f"groff {' '.join(options)} failed ({result.returncode}):\n"
                 f"{result.stderr.decode(errors='replace')}")
    return result.stdout.decode("ascii", errors="replace")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("page", metavar="PAGE", help="the built manual page")
    parser.add_argument("header", metavar="ERROR_CODES_HEADER", help="textio/error_codes.h")
    parser.add_argument("version", metavar="VERSION")
    parser.add_argument("date", metavar="DATE")
    options = parser.parse_args()
    page, header, version, date = options.page, options.header, options.version, options.date
    with open(page, encoding="utf-8") as source:
        title = source.readline().rstrip("\n")
    expected_title = f'.TH MBOXCLEAN 1 {date} "mboxclean {version}" "User Commands"'
    if title != expected_title:
        sys.exit(f"title line {title!r}, expected {expected_title!r}")
    render(page, "-z")
    # Plain text without overstriking, so that headings read as themselves.
    text = render(page, "-Tascii", "-P-cbou")
    lines = text.splitlines()

    headings = [line for line in lines if re.fullmatch(r"[A-Z][A-Z ]*[A-Z]", line)]
    if headings != SECTIONS:
        sys.exit(f"sections {headings}, expected {SECTIONS}")

    start = lines.index("EXIT STATUS")
    end = lines.index(SECTIONS[SECTIONS.index("EXIT STATUS") + 1])
    documented = {int(m.group(1)) for line in lines[start:end]
                  if (m := re.match(r"\s+(\d+)\s{2,}\S", line))}
    with open(header, encoding="utf-8") as source:
        codes = {int(value) for value in re.findall(r"=\s*(\d+);", source.read())}
    codes.add(0)
    if documented != codes:
        sys.exit(f"EXIT STATUS lists {sorted(documented)}\n"
                 f"the program has      {sorted(codes)}\n"
                 f"missing: {sorted(codes - documented)}, unknown: {sorted(documented - codes)}")
    for width in WIDTHS:
        text = render(page, "-Tascii", "-P-cbou", f"-rLL={width}n")
        for before, after in QUOTED_WITH_SPACE:
            found = re.findall(f'"{re.escape(before)}(\\s+){re.escape(after)}"', text)
            if not found:
                sys.exit(f'width {width}: no "{before} {after}" in the page')
            if any(space != " " for space in found):
                sys.exit(f'width {width}: "{before} {after}" rendered with the space as '
                         f"{sorted(set(found))}")
    # As man renders it for a terminal: the text of a no-fill block, such as
    # an example's command line, is never wrapped to fit.
    text = render(page, "-Tascii", "-P-cbou", f"-rLL={FITS_WIDTH}n")
    too_long = [line for line in text.splitlines() if len(line) > FITS_WIDTH]
    if too_long:
        sys.exit(f"{len(too_long)} lines wider than {FITS_WIDTH} columns:\n" + "\n".join(too_long))
    print(f"manual page: renders cleanly, {len(SECTIONS)} sections, {len(codes)} exit statuses, "
          f"quoted spaces intact at widths {', '.join(map(str, WIDTHS))}, "
          f"every line within {FITS_WIDTH} columns")


if __name__ == "__main__":
    main()
