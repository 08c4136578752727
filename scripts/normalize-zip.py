#!/usr/bin/env python3
"""Writes a copy of a zip that depends on nothing but the files it holds.

  normalize-zip.py IN.zip OUT.zip

CPack adds files in the order the file system lists them, with the modes,
owners and times it finds. The copy holds the same files, byte for byte,
sorted by name, each dated SOURCE_DATE_EPOCH (or 1980-01-01 where it is not
set), marked as made on Unix with mode 755 for a program and 644 for the
rest, with no extra fields, deflated at the highest level.
"""
import argparse
import os
import sys
import time
import zipfile

EARLIEST = 315532800  # 1980-01-01, the first time a zip can hold


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("source", metavar="IN.zip")
    parser.add_argument("target", metavar="OUT.zip")
    options = parser.parse_args()
    source, target = options.source, options.target
    stamp = max(int(os.environ.get("SOURCE_DATE_EPOCH", EARLIEST)), EARLIEST)
    date_time = time.gmtime(stamp)[:6]
    with zipfile.ZipFile(source) as archive:
        entries = [(info.filename, archive.read(info))
                   for info in archive.infolist() if not info.is_dir()]
    with zipfile.ZipFile(target, "w") as archive:
        for filename, data in sorted(entries):
            info = zipfile.ZipInfo(filename, date_time)
            info.create_system = 3
            mode = 0o755 if filename.endswith(".exe") else 0o644
            info.external_attr = (0o100000 | mode) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data, compresslevel=9)
    return 0


if __name__ == "__main__":
    sys.exit(main())
