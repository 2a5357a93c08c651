#!/usr/bin/env python3
"""Runs clang-tidy with the root .clang-tidy over the project's own sources of a build, several
files at a time, and fails on any finding. Each finding is printed once, however many files
include the header it is in.

Usage: scripts/tidy.py <build dir> [-j jobs] [--root <source root>] [--only <path> ...]

--only checks the sources under the given files or folders (relative to the root), for a
change's own files; without it every source of the build is checked.

A file that passes is remembered in a cache outside the checkout (TORVANE_TIDY_CACHE, else
~/.cache/torvane-tidy; --no-cache to skip it), keyed on what clang-tidy would see: the file
preprocessed with its comments (so every header it includes and every NOLINT counts), its
flags, the .clang-tidy files that apply to it and clang-tidy's version. Paths of the checkout and the build are left out
of the key, so a fresh clone in another folder finds the same entries. Files with findings are
never remembered.

The build's compile commands force-include a GCC precompiled header, which clang cannot read:
the copy of the commands used here leaves it out, so every file is also checked to include
what it uses. It also leaves out -Werror, which belongs to the GCC build, and has clang parse a
function template's body only where the file uses the template (-fdelayed-template-parsing):
every check walks all of Qt's, the standard library's and nlohmann::json's headers in each
file, and the templates there that the file never uses were a fifth of the work. A template of
our own is checked in the files that use it; one that no file uses is left to the build.
"""
import argparse
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import time
from pathlib import Path

DIAGNOSTIC = re.compile(r"^\S.*:\d+:\d+: (warning|error): ")
# What clang-tidy prints besides the findings, even with --quiet.
CHATTER = re.compile(r"^(\d+ (warnings?|errors?)( and \d+ errors?)? generated\."
                     r"|Error while processing .*|Found compiler errors?\(s\)\.)$")


# Template bodies are parsed where they are instantiated (see above).
CLANG_ONLY = ["-fdelayed-template-parsing"]


def without_gcc_pch(arguments):
    """The arguments without `-include <header>` of a header that CMake precompiles for GCC (a
    cmake_pch.hxx, or any with a .gch beside it), without the GCC-only -Winvalid-pch and
    -Werror, and with CLANG_ONLY after the compiler."""
    kept = []
    skip = False
    for i, argument in enumerate(arguments):
        if skip:
            skip = False
            continue
        if argument == "-include" and i + 1 < len(arguments):
            header = arguments[i + 1]
            if Path(header).name == "cmake_pch.hxx" or Path(header + ".gch").exists():
                skip = True
                continue
        # -Werror is the GCC build's own check; under clang it would turn clang's warnings,
        # which differ from GCC's and are no check of this run, into errors it reports.
        if argument == "-Winvalid-pch" or argument == "-Werror":
            continue
        kept.append(argument)
    return kept[:1] + CLANG_ONLY + kept[1:]


def own_commands(build, root):
    """The build's compile commands of sources under root (not generated ones), one per file."""
    commands = {}
    for entry in json.loads((build / "compile_commands.json").read_text()):
        source = (Path(entry["directory"]) / entry["file"]).resolve()
        if build in source.parents or root not in source.parents:
            continue
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        commands.setdefault(str(source), {
            "directory": entry["directory"],
            "file": str(source),
            "arguments": without_gcc_pch(arguments),
        })
    return list(commands.values())


class PassCache:
    """Remembers the files that passed, by a digest of everything their check depends on."""

    def __init__(self, folder, root, build):
        self.folder = folder
        self.root = str(root)
        self.build = str(build)
        version = subprocess.run(["clang-tidy", "--version"], stdout=subprocess.PIPE,
                                 text=True, check=True).stdout
        match = re.search(r"version (\d+)", version)
        compiler = f"clang++-{match.group(1)}" if match else "clang++"
        self.compiler = compiler if shutil.which(compiler) else shutil.which("clang++")
        self.base = hashlib.sha256()
        self.base.update(version.encode())
        self.base.update((root / ".clang-tidy").read_bytes())
        self.hits = 0
        folder.mkdir(parents=True, exist_ok=True)

    def _portable(self, text):
        return text.replace(self.build, "@build").replace(self.root, "@root")

    def key(self, command):
        """The digest for one compile command, or None when the file cannot be preprocessed."""
        if not self.compiler:
            return None
        arguments = command["arguments"][1:]
        flags = []
        i = 0
        while i < len(arguments):
            if arguments[i] == "-o":
                i += 2
                continue
            if arguments[i] != "-c" and arguments[i] != command["file"]:
                flags.append(arguments[i])
            i += 1
        preprocess = [self.compiler, "-E", "-C", "-P",
                      f"-fmacro-prefix-map={self.build}/=", f"-fmacro-prefix-map={self.root}/=",
                      *flags, command["file"], "-o", "-"]
        run = subprocess.run(preprocess, cwd=command["directory"], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL)
        if run.returncode != 0:
            return None
        digest = self.base.copy()
        # A folder's own .clang-tidy (tests/ has one) changes the checks of the files below it.
        folder = Path(command["file"]).parent
        while Path(self.root) in folder.parents:
            config = folder / ".clang-tidy"
            if config.exists():
                digest.update(self._portable(str(config)).encode())
                digest.update(config.read_bytes())
            folder = folder.parent
        digest.update(self._portable(" ".join(flags + [command["file"]])).encode())
        # Macros such as the test build folder expand to paths of this checkout.
        digest.update(run.stdout.replace(self.build.encode(), b"@build")
                      .replace(self.root.encode(), b"@root"))
        return digest.hexdigest()

    def passed(self, key):
        if not key:  # not preprocessed: never remembered, always checked
            return False
        entry = self.folder / key
        if entry.exists():
            entry.touch()
            self.hits += 1
            return True
        return False

    def remember(self, key):
        if key:
            (self.folder / key).touch()

    def prune(self, days=30):
        """Forgets entries no run has used for a month."""
        limit = time.time() - days * 86400
        for entry in self.folder.iterdir():
            if entry.stat().st_mtime < limit:
                entry.unlink(missing_ok=True)


def diagnostics(output):
    """The findings in clang-tidy's output, each with the lines that show it."""
    blocks = []
    for line in output.splitlines():
        if CHATTER.match(line):
            continue
        if DIAGNOSTIC.match(line) or not blocks:
            blocks.append([line])
        else:
            blocks[-1].append(line)
    return ["\n".join(block) for block in blocks if block[0].strip()]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", type=Path)
    parser.add_argument("-j", "--jobs", type=int, default=len(os.sched_getaffinity(0)))
    parser.add_argument("--root", type=Path, default=Path(__file__).resolve().parent.parent)
    parser.add_argument("--only", nargs="+", type=Path, default=[])
    parser.add_argument("--no-cache", action="store_true")
    args = parser.parse_args()
    build = args.build.resolve()
    root = args.root.resolve()

    commands = own_commands(build, root)
    wanted = [(root / path).resolve() for path in args.only]
    checked = [c for c in commands if not wanted or any(
        w == Path(c["file"]) or w in Path(c["file"]).parents for w in wanted)]
    if not commands:
        sys.exit(f"tidy: no sources of {root} in {build}/compile_commands.json")
    database = build / "tidy"
    database.mkdir(exist_ok=True)
    (database / "compile_commands.json").write_text(json.dumps(commands, indent=1))

    cache = None
    if not args.no_cache:
        folder = os.environ.get("TORVANE_TIDY_CACHE") or Path.home() / ".cache" / "torvane-tidy"
        cache = PassCache(Path(folder), root, build)

    def check(command):
        source = command["file"]
        key = cache.key(command) if cache else None
        if cache and cache.passed(key):
            return source, 0, ""
        run = subprocess.run(
            ["clang-tidy", "-p", str(database), "--quiet", "--warnings-as-errors=*", source],
            cwd=root, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if run.returncode == 0 and cache:
            cache.remember(key)
        return source, run.returncode, run.stdout

    started = time.monotonic()
    failed = []
    shown = set()
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for source, status, output in pool.map(check, sorted(checked, key=lambda c: c["file"])):
            if status == 0:
                continue
            failed.append(source)
            findings = diagnostics(output)
            if not findings:
                print(f"{source}: clang-tidy ended with status {status}", flush=True)
            for finding in findings:
                if finding not in shown:
                    shown.add(finding)
                    print(finding, flush=True)
    seconds = time.monotonic() - started
    remembered = f", {cache.hits} passed before (cache)" if cache else ""
    print(f"tidy: {len(checked)} files in {seconds:.0f} s with {args.jobs} jobs{remembered}; "
          f"{len(failed)} with findings")
    if cache:
        cache.prune()
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
