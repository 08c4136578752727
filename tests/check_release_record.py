"""What a release says about how it was made, held to this machine's
packages (check_release.py runs these on the machine that made dist/):

- the build record names every Debian package dpkg -S finds behind the
  files of the four toolchains: each compiler driver and the programs it
  runs (cc1plus, collect2, as, ld), binutils' objcopy, strip, ar and ranlib
  (windres for Windows), the shared libraries those load, every C runtime
  object and library a program links, and every header the program's
  sources include; and the tools that write the archives. Each at the
  version installed here, with the release's commit and version;
- the third-party notices of a static program name, for each runtime it
  holds, the package its library came from and the source package and
  version of that code, with Debian's copyright file of that package and
  the full licence text; for glibc the source's published address;
- the static ARM64 package's Built-Using field names those sources.
"""
import re
import shutil
import subprocess
from pathlib import Path

# Each toolchain of the release: the compiler driver, the prefix of its
# binutils, and the program's platform sources.
TOOLCHAINS = {
    "x86_64": ("g++", "", "posix"),
    "aarch64": ("aarch64-linux-gnu-g++", "aarch64-linux-gnu-", "posix"),
    "win64": ("x86_64-w64-mingw32-g++-posix", "x86_64-w64-mingw32-", "win32"),
    "win32": ("i686-w64-mingw32-g++-posix", "i686-w64-mingw32-", "win32"),
}
PROGRAMS = ["cc1plus", "collect2", "as", "ld"]
BINUTILS = ["objcopy", "strip", "ar", "ranlib"]
# Every object and library a program of the release may link; the ones a
# toolchain lacks are left out (its driver gives back the bare name).
LINKED = [
    "crt1.o", "crti.o", "crtn.o", "Scrt1.o", "rcrt1.o", "crt2.o", "dllcrt2.o",
    "crtbegin.o", "crtbeginS.o", "crtbeginT.o", "crtend.o", "crtendS.o",
    "libc.a", "libm.a", "libc.so", "libc.so.6", "libc_nonshared.a", "libm.so", "libm.so.6",
    "libstdc++.a", "libstdc++.so", "libstdc++.so.6", "libgcc.a", "libgcc_eh.a",
    "libgcc_s.so", "libgcc_s.so.1", "libssp.a", "libssp_nonshared.a",
    "libmingw32.a", "libmingwex.a", "libmsvcrt.a", "libmoldname.a", "libwinpthread.a",
    "libpthread.a", "libkernel32.a", "libuser32.a", "libadvapi32.a", "libshell32.a",
]
TOOLS = ["cmake", "ninja", "gzip", "tar", "git", "groff", "troff", "grotty",
         "dpkg-shlibdeps", "/usr/bin/python3"]
# Each runtime a static program holds: the library it is known by, the
# source package its code is built from, and the licence text its notice
# must quote whole (the MinGW-w64 runtime's are all in its copyright file).
RUNTIMES = {
    "glibc": ("libc.a", r"glibc", "LGPL-2.1"),
    "gcc": ("libstdc++.a", r"gcc-[0-9]+", "GPL-3"),
    "mingw-w64": ("libmingwex.a", r"mingw-w64", None),
}


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def owners(paths):
    """The packages dpkg -S names for each file of `paths` (as NAME or
    NAME:ARCH), trying each path as dpkg may record it on a merged /usr:
    a dict of each path to its set of packages."""
    candidates = {}
    for path in paths:
        names = {path, str(Path(path).resolve())}
        for name in list(names):
            names.add(name[4:] if name.startswith("/usr/") else "/usr" + name)
        for name in names:
            candidates.setdefault(name, set()).add(path)
    # One dpkg for all: it reads its whole database each time.
    result = subprocess.run(["dpkg", "-S", *sorted(candidates)], capture_output=True, text=True)
    found = {path: set() for path in paths}
    for line in result.stdout.splitlines():
        if line.startswith("diversion by "):
            continue
        packages, _, file = line.partition(": ")
        for path in candidates.get(file, ()):
            found[path] |= {package.strip() for package in packages.split(",")}
    return found


def shared_libraries(program):
    """The shared libraries a host program loads, by ldd."""
    result = subprocess.run(["ldd", program], capture_output=True, text=True)
    return re.findall(r"=> (/\S+)", result.stdout)


def toolchain_files(key, clone):
    """Every file of the toolchain `key` that makes a program's bytes."""
    driver, prefix, platform = TOOLCHAINS[key]
    files = {shutil.which(driver)}
    programs = [run(driver, f"-print-prog-name={name}").strip() for name in PROGRAMS]
    programs += [prefix + name for name in BINUTILS + (["windres"] if platform == "win32" else [])]
    for program in programs:
        located = program if "/" in program else shutil.which(program)
        if not located:
            raise RuntimeError(f"{driver}: no program {program}")
        files.add(located)
        files.update(shared_libraries(located))
    files.update(shared_libraries(shutil.which(driver)))
    for name in LINKED:
        path = run(driver, f"-print-file-name={name}").strip()
        if path != name:
            files.add(path)
    other = "win32" if platform == "posix" else "posix"
    sources = [str(source) for folder in ("app", "filter", "textio")
               for source in sorted((Path(clone) / folder).glob("*.cc"))
               if f"-{other}" not in source.name]
    depends = run(driver, "-std=c++20", f"-I{clone}", "-M", *sources)
    files.update(word for word in depends.replace("\\\n", " ").split()
                 if word.startswith("/") and not word.startswith(str(clone)))
    return files


def installed(package):
    """NAME:ARCH and version of an installed package given as NAME or
    NAME:ARCH."""
    line = run("dpkg-query", "-W", "-f=${Package}:${Architecture} ${Version}\n", package)
    return line.split()


def check_buildinfo(path, version, clone):
    failures = []
    text = path.read_text()
    fields = dict(re.findall(r"^([A-Za-z-]+): ?(.*)$", text, re.M))
    commit = run("git", "-C", str(clone), "rev-parse", "HEAD").strip()
    for name, expected in [("Source", "mboxclean"), ("Version", version), ("Commit", commit)]:
        if fields.get(name) != expected:
            failures.append(f"{name} is {fields.get(name)!r}, not {expected!r}")
    block = re.search(r"^Installed-Build-Depends:\n((?: .*\n)+)", text, re.M)
    named = {}
    for entry in re.findall(r"^ (\S+) \(= ([^)]+)\),?$", block.group(1) if block else "", re.M):
        named[entry[0]] = entry[1]
    for package, named_version in sorted(named.items()):
        name, now = installed(package)
        if (name, now) != (package, named_version):
            failures.append(f"names {package} (= {named_version}); installed is {name} (= {now})")
    files = {file for key in TOOLCHAINS for file in toolchain_files(key, clone)}
    files |= {shutil.which(tool) for tool in TOOLS}
    zipfile_module = run("/usr/bin/python3", "-I", "-c", "import zipfile; print(zipfile.__file__)")
    files.add(zipfile_module.strip())
    by_name = {package.split(":")[0] for package in named}
    unowned = []
    for file, found in sorted(owners(files).items()):
        if not found:
            unowned.append(file)
        for package in sorted(found):
            if package.split(":")[0] not in by_name and package not in named:
                failures.append(f"does not name {package}, which holds {file}")
    if unowned:
        # A file no package installed, such as one a user put in /usr/local:
        # the build record cannot name it.
        failures.append(f"files no Debian package holds: {unowned}")
    failures = list(dict.fromkeys(failures))
    if not failures:
        print(f"{path.name}: commit {commit[:12]}, {len(named)} packages at their installed "
              f"versions, among them every package behind the {len(files)} files of the "
              f"toolchains and tools")
    return [f"{path}: {failure}" for failure in failures]


def runtime_source(key, runtime):
    """The package the toolchain `key` takes the runtime from, its version,
    and the source package and version of its code: the package's own
    source, or the one its Built-Using names (a cross toolchain's)."""
    library, upstream, _ = RUNTIMES[runtime]
    path = run(TOOLCHAINS[key][0], f"-print-file-name={library}").strip()
    packages = owners([path])[path]
    if len(packages) != 1:
        raise RuntimeError(f"{path} is held by {sorted(packages)}")
    package = packages.pop()
    version, source, source_version, built_using = run(
        "dpkg-query", "-W", "-f=${Version}\n${source:Package}\n${source:Version}\n${Built-Using}\n",
        package).split("\n")[:4]
    if not re.fullmatch(upstream, source):
        match = re.search(rf"(?:^|, )({upstream}) \(= ([^)]+)\)", built_using)
        source, source_version = match.groups()
    return package.split(":")[0], version, source, source_version


def runtimes_of(key):
    return ["mingw-w64", "gcc"] if key.startswith("win") else ["glibc", "gcc"]


def check_notices(where, text, key):
    """The failures of the third-party notices `text` of the program built
    with the toolchain `key`."""
    failures = []
    text = text.replace("\r\n", "\n").removeprefix("\ufeff")
    for runtime in runtimes_of(key):
        package, version, source, source_version = runtime_source(key, runtime)
        wanted = [f"Built as: {package} {version} ",
                  f"Debian's source package {source}, version {source_version}:"]
        if runtime == "glibc":
            wanted.append(f"https://sources.debian.org/src/{source}/{source_version}/")
        for line in wanted:
            if line not in text:
                failures.append(f"no line with {line!r}")
        copyright = (Path("/usr/share/doc") / package / "copyright").read_text()
        if copyright not in text:
            failures.append(f"lacks Debian's copyright file of {package}")
        licence = RUNTIMES[runtime][2]
        if licence and Path(f"/usr/share/common-licenses/{licence}").read_text() not in text:
            failures.append(f"lacks the text of {licence}")
    if not failures:
        print(f"{where}: third-party notices of {', '.join(runtimes_of(key))}, "
              f"each with its source, copyright file and licence")
    return [f"{where}: {failure}" for failure in failures]


def built_using(key):
    """The Built-Using value of a static package of the toolchain `key`."""
    return ", ".join(f"{source} (= {version})"
                     for source, version in (runtime_source(key, runtime)[2:]
                                             for runtime in runtimes_of(key)))
