#!/usr/bin/env python3
"""Checks the application manifest of a Windows program.

  check_manifest.py embedded PROGRAM.exe
  check_manifest.py code-page --runner WINE --probe PROBE.exe --plain PLAIN.exe

embedded: the program carries, as resource 1 of type RT_MANIFEST, a
manifest that sets the process's code page to UTF-8 (activeCodePage) and
declares it aware of long paths (longPathAware). The resource is read out
of the file's own resource table and the manifest parsed as XML.

code-page: Windows (here Wine) honours it. Both probes print GetACP(); PROBE
is built with the program's manifest, PLAIN without one. Each is run in a
Russian locale, whose ANSI code page is 1251: PLAIN must say 1251, so that
the locale is known to take effect, and PROBE 65001, UTF-8.
"""
import argparse
import os
import struct
import subprocess
import sys
import xml.etree.ElementTree as ElementTree
from pathlib import Path

RT_MANIFEST = 24
WINDOWS_SETTINGS = {
    "activeCodePage": ("{http://schemas.microsoft.com/SMI/2019/WindowsSettings}activeCodePage",
                       "UTF-8"),
    "longPathAware": ("{http://schemas.microsoft.com/SMI/2016/WindowsSettings}longPathAware",
                      "true"),
}
RUSSIAN = {"LANG": "ru_RU.UTF-8", "LC_ALL": "ru_RU.UTF-8"}


def resource(data, type_id, name_id):
    """The bytes of resource `name_id` of type `type_id` (any language) in a
    PE file given as bytes; None where there is none."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    resources_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
    if resources_rva == 0:
        return None
    table = []
    for index in range(sections):
        size, rva, _, raw = struct.unpack_from("<IIII", data, optional + optional_size + 40 * index + 8)
        table.append((rva, max(size, 1), raw))

    def offset(rva):
        for start, size, raw in table:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError(f"RVA {rva:#x} is in no section")

    base = offset(resources_rva)

    def entry(directory, wanted):
        named, ids = struct.unpack_from("<HH", data, base + directory + 12)
        for index in range(named + ids):
            name, target = struct.unpack_from("<II", data, base + directory + 16 + 8 * index)
            if wanted is None or (not name & 0x80000000 and name == wanted):
                return target
        return None

    by_type = entry(0, type_id)
    if by_type is None or not by_type & 0x80000000:
        return None
    by_name = entry(by_type & 0x7FFFFFFF, name_id)
    if by_name is None or not by_name & 0x80000000:
        return None
    language = entry(by_name & 0x7FFFFFFF, None)
    if language is None:
        return None
    rva, size = struct.unpack_from("<II", data, base + language)
    return data[offset(rva):offset(rva) + size]


def manifest_failures(program):
    """What the manifest of `program` lacks; empty when it has it all."""
    text = resource(Path(program).read_bytes(), RT_MANIFEST, 1)
    if text is None:
        return [f"{program}: no manifest (resource 1 of type RT_MANIFEST)"]
    try:
        root = ElementTree.fromstring(text)
    except ElementTree.ParseError as error:
        return [f"{program}: its manifest is no XML: {error}"]
    failures = []
    for name, (tag, wanted) in WINDOWS_SETTINGS.items():
        values = [element.text for element in root.iter(tag)]
        if values != [wanted]:
            failures.append(f"{program}: its manifest sets {name} to {values}, not [{wanted!r}]")
    return failures


def code_page(runner, probe):
    result = subprocess.run([*runner, probe], env={**os.environ, **RUSSIAN},
                            capture_output=True, text=True, check=True)
    return result.stdout.strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kind", choices=["embedded", "code-page"])
    parser.add_argument("program", nargs="?")
    parser.add_argument("--runner", default="")
    parser.add_argument("--probe")
    parser.add_argument("--plain")
    args = parser.parse_args()
    if args.kind == "embedded":
        failures = manifest_failures(args.program)
        if not failures:
            print(f"{args.program}: manifest embedded, activeCodePage UTF-8, longPathAware")
    else:
        runner = args.runner.split()
        plain, probe = code_page(runner, args.plain), code_page(runner, args.probe)
        failures = []
        if plain != "1251":
            failures.append(f"without the manifest GetACP() is {plain}, not 1251: the "
                            "Russian locale did not take effect, so the test shows nothing")
        if probe != "65001":
            failures.append(f"with the manifest GetACP() is {probe}, not 65001 (UTF-8)")
        if not failures:
            print("in a Russian locale GetACP() is 1251 without the manifest, 65001 with it")
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
