#!/usr/bin/env python3
"""Checks a release's files as a user gets them.

  check_release.py deb DEB --version 0.2.0
  check_release.py dist DIST --version 0.2.0 --source CLONE

deb: the Debian package holds exactly its documented files, owned by root;
its fields name this package, version and architecture; its program is
for that architecture; and its Depends line is true to the program: none
for a static program, else exactly the packages of the libraries the
program is linked against (as dpkg -S finds them on this machine).

A static program's package also carries the third-party notices of the
runtimes linked into it and names their sources in Built-Using
(check_release_record.py).

dist: the folder holds exactly the seven artifacts, the build record and
SHA256SUMS, whose lines are sha256sum's for each of those eight (and may
hold SHA256SUMS.asc); both packages pass as above; each Linux tarball is
one folder mboxclean-VERSION/ of exactly the static program for its
processor, its manual page, README, the rules and behaviour notes,
LICENSE, CHANGELOG.md and THIRD-PARTY-NOTICES, owned by root, every
reference among its own documents inside it; the zips pass
check_windows_zip.py; the notices of the tarballs and zips are those of
their runtimes; the build record names every package behind the
toolchains; the source tarball is one folder mboxclean-VERSION/ of
exactly the files of CLONE's HEAD, with their bytes and modes.
"""
import argparse
import hashlib
import io
import re
import subprocess
import sys
import tarfile
import tempfile
import zipfile
from pathlib import Path

import check_release_record
import check_windows_zip

DEB_FILES = [
    "usr/bin/mboxclean",
    "usr/share/doc/mboxclean/behaviour.md.gz",
    "usr/share/doc/mboxclean/changelog.gz",
    "usr/share/doc/mboxclean/copyright",
    "usr/share/doc/mboxclean/rules.md.gz",
    "usr/share/doc/mboxclean/windows-behaviour.md.gz",
    "usr/share/man/man1/mboxclean.1.gz",
]
# A static program's package also says that lintian's error for it is meant,
# and carries the notices of the runtimes linked into it.
NOTICES = "THIRD-PARTY-NOTICES"
STATIC_DEB_FILES = sorted(DEB_FILES + ["usr/share/lintian/overrides/mboxclean",
                                       f"usr/share/doc/mboxclean/{NOTICES}"])
# Debian's architecture, the Linux tarballs' name for its processor, and
# what readelf -h says is the machine.
ARCHITECTURES = {
    "amd64": ("x86_64", "Advanced Micro Devices X86-64"),
    "arm64": ("aarch64", "AArch64"),
}
TARBALL_FILES = {"mboxclean", "mboxclean.1", "README", "rules.md", "behaviour.md",
                 "windows-behaviour.md", "LICENSE", "CHANGELOG.md", NOTICES}
TARBALL_DOCUMENT = re.compile(r"[A-Za-z0-9_.-]+\.md\b|\bmboxclean\.1\b")
TARBALL_FOREIGN = re.compile(check_windows_zip.SOURCE_PATH)


def readelf(option, program):
    return subprocess.run(["readelf", option, "-W", program], check=True,
                          capture_output=True, text=True).stdout


def program_facts(data):
    """The machine, whether statically linked, and the NEEDED libraries of
    an ELF program given as bytes."""
    with tempfile.NamedTemporaryFile() as file:
        file.write(data)
        file.flush()
        machine = re.search(r"Machine:\s+(.+)", readelf("-h", file.name)).group(1).strip()
        segments = readelf("-l", file.name)
        # A static PIE has a DYNAMIC segment, for its own relocations, but
        # no interpreter.
        static = not re.search(r"^\s+INTERP\s", segments, re.M)
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+)\]", readelf("-d", file.name))
    return machine, static, needed


def owning_package(soname, architecture):
    """The package that installed the library `soname` of `architecture` on
    this machine, in its multiarch folder (not a cross compiler's copy)."""
    multiarch = subprocess.run(["dpkg-architecture", "-a", architecture, "-qDEB_HOST_MULTIARCH"],
                               check=True, capture_output=True, text=True).stdout.strip()
    lines = subprocess.run(["dpkg", "-S", f"*/{multiarch}/{soname}"], check=True,
                           capture_output=True, text=True).stdout.splitlines()
    owners = {line.split(":")[0] for line in lines
              if re.search(rf": (/usr)?/lib/{multiarch}/{re.escape(soname)}$", line)}
    if len(owners) != 1:
        raise RuntimeError(f"{soname} is owned by {sorted(owners)}")
    return owners.pop()


def check_deb(path, version):
    failures = []
    match = re.fullmatch(rf"mboxclean_{re.escape(version)}_([a-z0-9]+)\.deb", path.name)
    if not match or match.group(1) not in ARCHITECTURES:
        return [f"{path}: not named mboxclean_{version}_ARCH.deb for one of {sorted(ARCHITECTURES)}"]
    architecture = match.group(1)

    def field(name):
        result = subprocess.run(["dpkg-deb", "--field", path, name], check=True,
                                capture_output=True, text=True)
        return result.stdout.strip()

    for name, expected in [("Package", "mboxclean"), ("Version", version),
                           ("Architecture", architecture), ("Section", "mail"),
                           ("Priority", "optional")]:
        value = field(name)
        if value != expected:
            failures.append(f"{name} is {value!r}, not {expected!r}")

    data = subprocess.run(["dpkg-deb", "--fsys-tarfile", path], check=True,
                          capture_output=True).stdout
    with tarfile.open(fileobj=io.BytesIO(data)) as archive:
        members = archive.getmembers()
        files = sorted(m.name.removeprefix("./") for m in members if not m.isdir())
        not_root = [m.name for m in members if (m.uid, m.gid, m.uname, m.gname) != (0, 0, "root", "root")]
        if not_root:
            failures.append(f"not owned by root: {not_root}")
        program = archive.extractfile("./usr/bin/mboxclean").read()
        notices = f"./usr/share/doc/mboxclean/{NOTICES}"
        notices = archive.extractfile(notices).read() if notices in archive.getnames() else None

    machine, static, needed = program_facts(program)
    documented = STATIC_DEB_FILES if static else DEB_FILES
    if files != documented:
        failures.append(f"holds {files}, not {documented}")
    if machine != ARCHITECTURES[architecture][1]:
        failures.append(f"the program is for {machine}, not {architecture}")
    depends = field("Depends")
    if static:
        if depends:
            failures.append(f"a static program, yet Depends: {depends}")
    else:
        wanted = {owning_package(soname, architecture) for soname in needed}
        named = {re.match(r"[^ (]+", item.strip()).group(0) for item in depends.split(",") if item.strip()}
        if named != wanted:
            failures.append(f"Depends names {sorted(named)}; the program links against "
                            f"{needed}, of {sorted(wanted)}")
    # A static program holds the runtimes: their notices, and their sources
    # in Built-Using.
    built_using = field("Built-Using")
    if static:
        processor = ARCHITECTURES[architecture][0]
        wanted = check_release_record.built_using(processor)
        if built_using != wanted:
            failures.append(f"Built-Using is {built_using!r}, not {wanted!r}")
        if notices is not None:
            failures += check_release_record.check_notices(f"{path.name}: {NOTICES}",
                                                           notices.decode(), processor)
    elif built_using:
        failures.append(f"links the runtimes dynamically, yet Built-Using: {built_using}")
    if not failures:
        kind = f"static, no Depends, Built-Using: {built_using}" if static else f"Depends: {depends}"
        print(f"{path.name}: {architecture}, {len(files)} files as documented, {kind}")
    return [f"{path}: {failure}" for failure in failures]


def check_linux_tarball(path, version, processor, machine):
    top = f"mboxclean-{version}"
    failures = []
    with tarfile.open(path) as archive:
        members = archive.getmembers()
        outside = [m.name for m in members if m.name != top and not m.name.startswith(top + "/")]
        if outside:
            failures.append(f"outside {top}/: {outside}")
        files = {m.name.removeprefix(top + "/"): m for m in members if m.isfile()}
        if set(files) != TARBALL_FILES:
            failures.append(f"holds {sorted(files)}, not {sorted(TARBALL_FILES)}")
        for member in members:
            if (member.uid, member.gid) != (0, 0):
                failures.append(f"{member.name} is owned by {member.uid}:{member.gid}")
            wanted = 0o755 if member.isdir() or member.name == f"{top}/mboxclean" else 0o644
            if member.mode != wanted:
                failures.append(f"{member.name} has mode {member.mode:o}, not {wanted:o}")
        content = {name: archive.extractfile(member).read() for name, member in files.items()}
    if "mboxclean" in content:
        found, static, _ = program_facts(content["mboxclean"])
        if found != machine:
            failures.append(f"the program is for {found}, not {processor}")
        if not static:
            failures.append("the program is not statically linked")
    if NOTICES in content:
        failures += check_release_record.check_notices(f"{path.name}: {NOTICES}",
                                                       content[NOTICES].decode(), processor)
    if b'.TH MBOXCLEAN 1' not in content.get("mboxclean.1", b""):
        failures.append("mboxclean.1 is not the manual page")
    for name in TARBALL_FILES - {"mboxclean", "mboxclean.1", NOTICES}:
        text = content.get(name, b"").decode("utf-8")
        failures += check_windows_zip.dangling_references(
            name, text, set(files), TARBALL_DOCUMENT, TARBALL_FOREIGN)
    if not failures:
        print(f"{path.name}: {top}/ holds the static {processor} program and its "
              f"{len(TARBALL_FILES) - 1} documents, every reference among them inside it")
    return [f"{path}: {failure}" for failure in failures]


def git_blob_id(data):
    return hashlib.sha1(b"blob %d\0" % len(data) + data).hexdigest()


def check_source_tarball(path, version, clone):
    top = f"mboxclean-{version}/"
    tree = subprocess.run(["git", "-C", clone, "ls-tree", "-r", "-z", "HEAD"], check=True,
                          capture_output=True, text=True).stdout
    expected = {}
    for entry in filter(None, tree.split("\0")):
        info, name = entry.split("\t", 1)
        mode, _, blob = info.split()
        expected[name] = (0o755 if mode == "100755" else 0o644, blob)
    found = {}
    failures = []
    with tarfile.open(path) as archive:
        for member in archive.getmembers():
            if not member.name.startswith(top) and member.name + "/" != top:
                failures.append(f"outside {top}: {member.name}")
            elif member.isfile():
                data = archive.extractfile(member).read()
                found[member.name.removeprefix(top)] = (member.mode, git_blob_id(data))
    for name in sorted(set(expected) | set(found)):
        if name not in found:
            failures.append(f"lacks {name}")
        elif name not in expected:
            failures.append(f"holds {name}, which is not tracked")
        elif found[name] != expected[name]:
            failures.append(f"{name} has mode {found[name][0]:o} and blob {found[name][1]}, "
                            f"not the tracked {expected[name][0]:o} and {expected[name][1]}")
    if not failures:
        print(f"{path.name}: {top} holds the {len(expected)} tracked files of HEAD, byte for byte")
    return [f"{path}: {failure}" for failure in failures]


def check_dist(dist, version, clone):
    name = f"mboxclean-{version}"
    artifacts = {
        f"mboxclean_{version}_amd64.deb", f"mboxclean_{version}_arm64.deb",
        f"{name}-linux-x86_64.tar.gz", f"{name}-linux-aarch64.tar.gz",
        f"{name}-win64.zip", f"{name}-win32.zip", f"{name}.tar.gz",
    }
    artifacts.add(f"{name}.buildinfo")
    failures = []
    # SHA256SUMS.asc where the release was signed.
    present = {path.name for path in dist.iterdir()} - {"SHA256SUMS.asc"}
    if present != artifacts | {"SHA256SUMS"}:
        failures.append(f"{dist} holds {sorted(present)}, not {sorted(artifacts | {'SHA256SUMS'})}")
    sums = (dist / "SHA256SUMS").read_text()
    wanted = "".join(f"{hashlib.sha256((dist / artifact).read_bytes()).hexdigest()}  {artifact}\n"
                     for artifact in sorted(artifacts & present))
    if sums != wanted:
        failures.append(f"SHA256SUMS is not one sha256sum line per artifact:\n{sums}")
    for architecture in ARCHITECTURES:
        failures += check_deb(dist / f"mboxclean_{version}_{architecture}.deb", version)
    for processor, machine in ARCHITECTURES.values():
        failures += check_linux_tarball(dist / f"{name}-linux-{processor}.tar.gz",
                                        version, processor, machine)
    for bits in (64, 32):
        zip_failures, summary = check_windows_zip.check_zip(dist / f"{name}-win{bits}.zip",
                                                            version, bits)
        failures += zip_failures
        if not zip_failures:
            print(summary)
        zip_path = dist / f"{name}-win{bits}.zip"
        with zipfile.ZipFile(zip_path) as archive:
            notices = f"{name}-win{bits}/{NOTICES}.txt"
            if notices in archive.namelist():
                failures += check_release_record.check_notices(
                    f"{zip_path.name}: {NOTICES}.txt", archive.read(notices).decode("utf-8"),
                    f"win{bits}")
    failures += check_release_record.check_buildinfo(dist / f"{name}.buildinfo", version, clone)
    failures += check_source_tarball(dist / f"{name}.tar.gz", version, clone)
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kind", choices=["deb", "dist"])
    parser.add_argument("path", type=Path)
    parser.add_argument("--version", required=True)
    parser.add_argument("--source", help="the clone the release was built from (dist)")
    args = parser.parse_args()
    if args.kind == "deb":
        failures = check_deb(args.path, args.version)
    else:
        if not args.source:
            parser.error("dist needs --source")
        failures = check_dist(args.path, args.version, args.source)
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
