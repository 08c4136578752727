#!/usr/bin/env python3
"""Checks that programs are built hardened.

  check_hardening.py build BUILD --program PROGRAM [--objdump OBJDUMP]
                     [--fixed-address]
  check_hardening.py release CLONE

build: a Ninja build folder and its program. Every compile of the
program's sources carries the hardening flags, the link its link flags,
and the program is what they make (below). --fixed-address accepts a
static program that is no PIE, for a target whose C library has no static
PIE start file.

release: every program in CLONE/dist (the packages', the Linux tarballs',
the zips'), each with the folder of build-release/ it was built in: the
build as above, and for a Linux program hardening-check (devscripts) as
well, on the shipped program where it is dynamic, on its unstripped twin
in the build folder where it is static; a Windows program must also carry
its manifest (check_manifest.py).

What a program must be:
- Linux (ELF): position-independent (a PIE, or a static PIE: type DYN
  without an interpreter), RELRO and immediate binding (a GNU_RELRO
  segment, BIND_NOW), a stack that is not executable, and a stack
  protector: a dynamic program imports __stack_chk_fail; in a static one
  the C library brings its own, so the program's own objects must
  reference it.
- Windows (PE): DYNAMIC_BASE and NX_COMPAT with a relocation table, so
  that the address randomisation can move it; HIGH_ENTROPY_VA on 64-bit,
  large address aware on 32-bit; the stack guard in the program (in its
  unstripped twin, as a shipped program carries no symbols) and referenced
  by its own objects.

Fortified calls cannot be checked in the program: the compiler fortifies
only a call whose destination's size it knows, and this program copies
into buffers sized at run time, so hardening-check finds nothing to
fortify either way. The flag is checked on every compile instead.
"""
import argparse
import io
import re
import shlex
import subprocess
import sys
import tarfile
import tempfile
import zipfile
from pathlib import Path

import check_manifest

# Flags every compile of the program's sources carries, and every link,
# by kind of program; a flag ending in "=" takes any value.
COMPILE_FLAGS = {
    "elf": ["-fstack-protector-strong", "-fstack-clash-protection", "-D_FORTIFY_SOURCE=", "-fPIE"],
    "pe": ["-fstack-protector-strong", "-D_FORTIFY_SOURCE="],
}
MACHINE_COMPILE_FLAGS = {
    "Advanced Micro Devices X86-64": ["-fcf-protection"],
    "AArch64": ["-mbranch-protection=standard"],
}
LINK_FLAGS = {
    "elf": ["-fstack-protector-strong", "-Wl,-z,relro", "-Wl,-z,now", "-Wl,-z,noexecstack"],
    "pe32+": ["-fstack-protector-strong", "-Wl,--dynamicbase", "-Wl,--nxcompat",
              "-Wl,--high-entropy-va"],
    "pe32": ["-fstack-protector-strong", "-Wl,--dynamicbase", "-Wl,--nxcompat",
             "-Wl,--large-address-aware"],
}
# 32-bit Windows symbols carry one more leading underscore.
STACK_GUARD = re.compile(r"__stack_chk_(fail|guard)\b")


def output(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def kind_of(program):
    """'elf', 'pe32+' or 'pe32'."""
    head = Path(program).read_bytes()[:4096]
    if head[:4] == b"\x7fELF":
        return "elf"
    pe = int.from_bytes(head[0x3C:0x40], "little")
    if head[:2] != b"MZ" or head[pe:pe + 4] != b"PE\0\0":
        raise ValueError(f"{program} is neither an ELF nor a PE program")
    return "pe32+" if head[pe + 24:pe + 26] == b"\x0b\x02" else "pe32"


def ninja_commands(build, program_name):
    """The compile commands of the program's own sources and its link
    command, as ninja runs them for the target mboxclean."""
    commands = output("ninja", "-C", str(build), "-t", "commands", "mboxclean").splitlines()
    compiles, links = [], []
    for line in commands:
        words = shlex.split(line.replace(": && ", " ").replace(" && :", ""))
        if "-c" in words and any(w.endswith(".cc") for w in words):
            compiles.append(words)
        elif "-o" in words and words[words.index("-o") + 1] == program_name:
            links.append(words)
    return compiles, links


def has_flag(words, flag):
    return any(w.startswith(flag) if flag.endswith("=") else w == flag for w in words)


def object_files(build, compiles):
    return [build / words[words.index("-o") + 1] for words in compiles]


def references_guard(path, objdump):
    if kind_of_object(path) == "elf":
        symbols = output("readelf", "-sW", str(path))
    else:
        symbols = output(objdump, "-t", str(path))
    return bool(STACK_GUARD.search(symbols))


def kind_of_object(path):
    return "elf" if Path(path).read_bytes()[:4] == b"\x7fELF" else "coff"


def check_elf(program, objects, fixed_address_allowed):
    failures = []
    header = output("readelf", "-hW", program)
    segments = output("readelf", "-lW", program)
    dynamic = output("readelf", "-dW", program)
    machine = re.search(r"Machine:\s+(.+)", header).group(1).strip()
    interpreted = re.search(r"^\s+INTERP\s", segments, re.M) is not None
    position_independent = re.search(r"Type:\s+DYN\b", header) is not None
    if not position_independent and (interpreted or not fixed_address_allowed):
        failures.append("not position-independent (ELF type EXEC): loaded at a fixed address")
    if not re.search(r"^\s+GNU_RELRO\s", segments, re.M):
        failures.append("no RELRO (no GNU_RELRO segment)")
    if (position_independent or interpreted) and not re.search(
            r"\(FLAGS\)\s.*\bBIND_NOW\b|\(FLAGS_1\)\s.*\bNOW\b", dynamic):
        failures.append("no immediate binding (no BIND_NOW)")
    stack = re.search(r"^\s+GNU_STACK\s.*\s(R?W?E?)\s+0x", segments, re.M)
    if not stack or "E" in stack.group(1):
        failures.append("an executable stack, or none declared")
    if interpreted:
        if "__stack_chk_fail" not in output("readelf", "--dyn-syms", "-W", program):
            failures.append("imports no __stack_chk_fail: no stack protector")
    elif not any(references_guard(path, None) for path in objects):
        failures.append("none of its objects references __stack_chk_fail: no stack protector")
    what = ("static PIE" if position_independent and not interpreted
            else "PIE" if position_independent else "static, fixed address")
    return failures, machine, f"{what}, RELRO, BIND_NOW, stack protector, no executable stack"


def check_pe(program, kind, objects, objdump, twin):
    failures = []
    headers = output(objdump, "-p", program)
    wanted = ["DYNAMIC_BASE", "NX_COMPAT"] + (["HIGH_ENTROPY_VA"] if kind == "pe32+" else [])
    characteristics = headers.split("DllCharacteristics", 1)[1].split("SizeOf", 1)[0]
    for name in wanted:
        if name not in characteristics:
            failures.append(f"no {name} in its DllCharacteristics")
    if kind == "pe32" and "large address aware" not in headers.split("Time/Date", 1)[0]:
        failures.append("not large address aware")
    if not re.search(r"^\s*\d+\s+\.reloc\s", output(objdump, "-h", program), re.M):
        failures.append("no .reloc section: the loader cannot move it")
    if not STACK_GUARD.search(output(objdump, "-t", str(twin))):
        failures.append(f"no stack guard in {twin}")
    if not any(references_guard(path, objdump) for path in objects):
        failures.append("none of its objects references the stack guard")
    summary = " ".join(wanted) + (" large-address-aware" if kind == "pe32" else "")
    return failures, kind, f"{summary}, .reloc, stack guard"


def check_build(build, program, objdump=None, fixed_address_allowed=False, twin=None):
    """The build's commands, and `program` (its own, or a shipped copy of
    it with `twin` the build's)."""
    build = Path(build)
    twin = Path(twin or program)
    kind = kind_of(program)
    failures = []
    compiles, links = ninja_commands(build, twin.name)
    if not compiles or len(links) != 1:
        return [f"{build}: found {len(compiles)} compiles and {len(links)} links of {twin.name}"], ""
    family = "elf" if kind == "elf" else "pe"
    if kind == "elf":
        failures, machine, summary = check_elf(program, object_files(build, compiles),
                                               fixed_address_allowed)
    else:
        failures, machine, summary = check_pe(program, kind, object_files(build, compiles),
                                              objdump, twin)
    wanted = COMPILE_FLAGS[family] + (MACHINE_COMPILE_FLAGS.get(machine, []) if family == "elf" else [])
    for words in compiles:
        missing = [flag for flag in wanted if not has_flag(words, flag)]
        if missing:
            failures.append(f"compiled without {missing}: {words[-1]}")
    missing = [flag for flag in LINK_FLAGS[kind] if not has_flag(links[0], flag)]
    if missing:
        failures.append(f"linked without {missing}")
    shown = " ".join(flag + "N" if flag.endswith("=") else flag for flag in wanted)
    summary = f"{len(compiles)} compiles with {shown}; {summary}"
    return [f"{program}: {failure}" for failure in failures], summary


def hardening_check(program, static):
    """devscripts' hardening-check on a Linux program: PIE, stack protector,
    RELRO and immediate binding. Not fortify (see above) nor control-flow
    protection, which Debian 12's C start files, built without it, take
    out of every program linked with them. On a static program it finds
    no stack protector, as it looks among the imports, and takes a static
    PIE for a library and passes it over: check_elf has read both from the
    program's headers and its objects."""
    options = ["--nofortify", "--nocfprotection"] + (["--nostackprotector"] if static else [])
    result = subprocess.run(["hardening-check", *options, program], capture_output=True, text=True)
    if result.returncode != 0:
        return [f"hardening-check {program}:\n{result.stdout}{result.stderr}"]
    return []


def member(archive_path, name):
    """A file's bytes from a .deb, a .tar.gz or a .zip."""
    if archive_path.suffix == ".deb":
        data = subprocess.run(["dpkg-deb", "--fsys-tarfile", archive_path], check=True,
                              capture_output=True).stdout
        with tarfile.open(fileobj=io.BytesIO(data)) as archive:
            return archive.extractfile("./usr/bin/mboxclean").read()
    if archive_path.suffix == ".zip":
        with zipfile.ZipFile(archive_path) as archive:
            return archive.read(name)
    with tarfile.open(archive_path) as archive:
        return archive.extractfile(name).read()


def check_release(clone):
    dist, work = clone / "dist", clone / "build-release"
    version = re.search(r"^project\(mboxclean VERSION ([0-9.]+)",
                        (clone / "CMakeLists.txt").read_text(), re.M).group(1)
    name = f"mboxclean-{version}"
    # Each shipped program: its artifact, its path there, its build folder,
    # and the objdump for a Windows one.
    programs = [
        (f"mboxclean_{version}_amd64.deb", "", "linux-amd64", None),
        (f"mboxclean_{version}_arm64.deb", "", "linux-aarch64", None),
        (f"{name}-linux-x86_64.tar.gz", f"{name}/mboxclean", "linux-x86_64-static", None),
        (f"{name}-linux-aarch64.tar.gz", f"{name}/mboxclean", "linux-aarch64", None),
        (f"{name}-win64.zip", f"{name}-win64/mboxclean.exe", "win64", "x86_64-w64-mingw32-objdump"),
        (f"{name}-win32.zip", f"{name}-win32/mboxclean.exe", "win32", "i686-w64-mingw32-objdump"),
    ]
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        for artifact, path, build, objdump in programs:
            program = Path(folder) / artifact / "mboxclean"
            program.parent.mkdir()
            program.write_bytes(member(dist / artifact, path))
            twin = work / build / ("mboxclean.exe" if objdump else "mboxclean")
            found, summary = check_build(work / build, str(program), objdump, twin=twin)
            if objdump:
                found += check_manifest.manifest_failures(program)
                summary += "; its manifest sets the UTF-8 code page and long paths"
            else:
                static = not re.search(r"^\s+INTERP\s", output("readelf", "-lW", str(program)), re.M)
                found += hardening_check(str(twin if static else program), static)
                summary += ("; hardening-check passes its twin on PIE (passed over), RELRO and "
                            "BIND_NOW" if static else "; hardening-check passes")
            failures += found
            if not found:
                print(f"{artifact}: {summary}")
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kind", choices=["build", "release"])
    parser.add_argument("path", type=Path)
    parser.add_argument("--program")
    parser.add_argument("--objdump", default="objdump")
    parser.add_argument("--fixed-address", action="store_true")
    args = parser.parse_args()
    if args.kind == "build":
        if not args.program:
            parser.error("build needs --program")
        failures, summary = check_build(args.path, args.program, args.objdump, args.fixed_address)
        if not failures:
            print(f"{args.program}: {summary}")
    else:
        failures = check_release(args.path)
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
