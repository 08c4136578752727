#!/usr/bin/env python3
"""Checks a Windows zip as a user unzips it.

  check_windows_zip.py ZIP --version 0.2.0 --bits 64

The zip must be named mboxclean-VERSION-winBITS.zip and hold one folder of
that name with exactly the program, a Windows program of that word size,
and its documents as CR LF text. No document may point to a file the zip
lacks: every link target, every NAME.txt it names and every path into the
source tree must be a file beside it. The README's examples call the
program in that folder, and name no other.
"""
import argparse
import re
import struct
import sys
import zipfile
from pathlib import Path

DOCUMENTS = {
    "README.txt", "mboxclean.txt", "rules.txt", "behaviour.txt",
    "windows-behaviour.txt", "LICENSE.txt", "CHANGELOG.txt", "THIRD-PARTY-NOTICES.txt",
}
# Others' texts, quoted whole: their names and links are not this zip's.
QUOTED = {"THIRD-PARTY-NOTICES.txt"}
PE_MACHINE = {32: 0x14C, 64: 0x8664}

# Names of files that are not documents, and so not references: the build
# file the changelog names as the home of the version, and the file the
# manual page's example writes.
NOT_DOCUMENTS = {"CMakeLists.txt", "progress.txt"}
LINK = re.compile(r"\]\(([^)\s]+)\)")
TEXT_NAME = re.compile(r"[A-Za-z0-9_.-]+\.txt\b")
# A path into the source tree, which no release archive holds.
SOURCE_PATH = (r"(?<![\w./~-])(?:app|bench|cmake|docs|examples|filter|fuzz|man|"
               r"packaging|scripts|tests|textio)/[A-Za-z0-9_./-]+")
# ... or, in the zip, a document left under its source name (LICENSE is
# LICENSE.txt there).
SOURCE_NAME = re.compile(r"[A-Za-z0-9_.-]+\.md\b|\bLICENSE\b(?!\.txt)|" + SOURCE_PATH)


def dangling_references(name, text, present, document_name=TEXT_NAME, foreign=SOURCE_NAME):
    """The references in one document to files not in `present`: links,
    names of documents (`document_name`) and names that never are
    (`foreign`)."""
    found = []
    for target in LINK.findall(text):
        if re.match(r"[a-z]+:", target) or target.startswith("#"):
            continue
        if target.split("#")[0] not in present:
            found.append(target)
    for target in document_name.findall(text):
        if target not in present and target not in NOT_DOCUMENTS:
            found.append(target)
    found += [m.group(0) for m in foreign.finditer(text)]
    return [f"{name}: {target}" for target in dict.fromkeys(found)]


def check_zip(path, version, bits):
    """The failures of the zip at `path` as a list of lines, and a summary."""
    top = f"mboxclean-{version}-win{bits}"
    failures = []
    if path.name != top + ".zip":
        failures.append(f"named {path.name}, not {top}.zip")
    with zipfile.ZipFile(path) as archive:
        entries = {info.filename: info for info in archive.infolist() if not info.is_dir()}
        names = {entry.removeprefix(top + "/") for entry in entries}
        outside = sorted(e for e in entries if not e.startswith(top + "/"))
        if outside:
            failures.append(f"outside {top}/: {', '.join(outside)}")
        expected = DOCUMENTS | {"mboxclean.exe"}
        if names != expected:
            failures.append(f"holds {sorted(names)}, not {sorted(expected)}")

        if "mboxclean.exe" in names:
            program = archive.read(f"{top}/mboxclean.exe")
            pe = struct.unpack_from("<I", program, 60)[0]
            machine = struct.unpack_from("<H", program, pe + 4)[0]
            if program[:2] != b"MZ" or program[pe:pe + 4] != b"PE\0\0":
                failures.append("mboxclean.exe is no Windows program")
            elif machine != PE_MACHINE[bits]:
                failures.append(f"mboxclean.exe is for machine {machine:#x}, "
                                f"not the {bits}-bit {PE_MACHINE[bits]:#x}")

        for name in sorted(DOCUMENTS & names):
            data = archive.read(f"{top}/{name}")
            if re.search(rb"(?<!\r)\n", data) or re.search(rb"\r(?!\n)", data):
                failures.append(f"{name}: a line not ended by CR LF")
            text = data.removeprefix(b"\xef\xbb\xbf").decode("utf-8")
            if name not in QUOTED:
                failures += dangling_references(name, text, names)
        if "mboxclean.txt" in names and b"EXIT STATUS" not in archive.read(f"{top}/mboxclean.txt"):
            failures.append("mboxclean.txt is not the manual page")
        if "README.txt" in names:
            readme = archive.read(f"{top}/README.txt").decode("utf-8", errors="replace")
            folders = set(re.findall(r"mboxclean-[\w.@-]*win\w*|@\w+@", readme))
            if f"\\{top}\\mboxclean.exe" not in readme or folders != {top}:
                failures.append(f"README.txt's examples name {sorted(folders)}, not the "
                                f"program in {top}\\")
    summary = (f"{path.name}: {top}/ holds mboxclean.exe ({bits}-bit) and "
               f"{len(DOCUMENTS)} documents, every reference among them inside the zip")
    return [f"{path}: {failure}" for failure in failures], summary


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("zip", type=Path)
    parser.add_argument("--version", required=True)
    parser.add_argument("--bits", type=int, choices=sorted(PE_MACHINE), required=True)
    args = parser.parse_args()
    failures, summary = check_zip(args.zip, args.version, args.bits)
    for failure in failures:
        print(failure, file=sys.stderr)
    if failures:
        return 1
    print(summary)
    return 0


if __name__ == "__main__":
    sys.exit(main())
