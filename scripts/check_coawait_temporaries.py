#!/usr/bin/env python3
"""Fails when a class-type temporary is created inside the operand of a `co_await`.

GCC 12 destroys such a temporary twice: a conditional expression yielding a class type, braced or
aggregate initialisation (an aggregate default argument of the awaited call included), a lambda with
captures, an explicit construction such as `QString()` passed as an argument. The second destruction
frees memory the coroutine still uses. The cure is a named local before the `co_await`.

The check reads the clang AST (clang-query) of every source file that holds a `co_await` (and of one
file including each header that holds one), with the compile commands of the build folder; it configures
that folder first when it has none. `QStringLiteral` is allowed: its string has no heap block to free.

Usage: scripts/check_coawait_temporaries.py [--build DIR] [--jobs N] [FILE...]
With FILE arguments, only those files are read (they still need compile commands, or the build's flags
of a file in the same folder are used)."""
import argparse
import concurrent.futures
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCANNED = ("src", "tests", "tools", "bench")
KINDS = {
    "ternary": "conditional expression yielding a class type",
    "braced": "braced or aggregate initialisation",
    "lambda": "lambda with captures",
    "construction": "explicit construction of a class-type temporary",
}
RECORD = "hasType(hasUnqualifiedDesugaredType(recordType()))"
# Inside the awaiting function only: a lambda's body is a function of its own (its captures count).
IN_AWAIT = ("hasAncestor(coawaitExpr()), "
            "unless(hasAncestor(lambdaExpr(hasAncestor(coawaitExpr()))))")
# A default argument belongs to the declaration; only an aggregate one is built at the call.
OUTSIDE_DEFAULT = "unless(hasAncestor(cxxDefaultArgExpr()))"
# The awaited object itself may be built in place (`co_await Awaiter(this)`, also when the promise's
# await_transform takes it); its arguments may not. Up to three wrapping nodes lie between them.
AWAITING = ("expr(anyOf(coawaitExpr(), "
            "cxxMemberCallExpr(callee(cxxMethodDecl(hasName(\"await_transform\"))))))")
WRAPPER = "anyOf(materializeTemporaryExpr(), cxxBindTemporaryExpr(), implicitCastExpr(), cxxFunctionalCastExpr())"
_up = f"hasParent({AWAITING})"
for _ in range(3):
    _up = f"anyOf(hasParent({AWAITING}), hasParent(expr({WRAPPER}, {_up})))"
NOT_AWAITED = f"unless({_up})"
# Destroying a trivially destructible object twice does nothing; clang binds a temporary (a
# CXXBindTemporaryExpr) exactly when its type's destructor is not trivial.
NON_TRIVIAL = "anyOf(hasParent(cxxBindTemporaryExpr()), has(cxxBindTemporaryExpr()))"
MATCHER = (
    f"match expr({IN_AWAIT}, anyOf("
    f"conditionalOperator({RECORD}).bind(\"ternary\"), "
    f"binaryConditionalOperator({RECORD}).bind(\"ternary\"), "
    f"initListExpr({RECORD}).bind(\"braced\"), "
    f"cxxConstructExpr(isListInitialization(), {OUTSIDE_DEFAULT}).bind(\"braced\"), "
    "lambdaExpr(hasAnyCapture(lambdaCapture())).bind(\"lambda\"), "
    f"cxxTemporaryObjectExpr({NON_TRIVIAL}, {OUTSIDE_DEFAULT}, {NOT_AWAITED}).bind(\"construction\"), "
    f"cxxFunctionalCastExpr({RECORD}, {NON_TRIVIAL}, {OUTSIDE_DEFAULT}, {NOT_AWAITED}, "
    "unless(isExpandedFromMacro(\"QStringLiteral\")), "
    "unless(isExpandedFromMacro(\"QByteArrayLiteral\"))).bind(\"construction\")))"
)
BINDS = re.compile(r'^(?P<file>/[^:]+):(?P<line>\d+):(?P<col>\d+): note: "(?P<kind>\w+)" binds here')
ERROR = re.compile(r"^(?P<where>/[^:]+:\d+:\d+: )?(fatal )?error: ")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
# Flags of the GCC build that clang does not take.
GCC_ONLY = {"-fcoroutines"}


def clang_query():
    for name in ("clang-query-14", "clang-query"):
        path = shutil.which(name)
        if path:
            return path
    sys.exit("check-coawait: clang-query is not installed (Debian package clang-tools-14)")


def read(path):
    with open(path, encoding="utf-8", errors="replace") as handle:
        return handle.read()


def project_files():
    files = []
    for top in SCANNED:
        for folder, _, names in os.walk(os.path.join(ROOT, top)):
            files += [os.path.join(folder, n) for n in names if n.endswith((".cpp", ".h"))]
    return files


def includes_of(path, files):
    """The project files that `path` includes by a quoted name (matched by path suffix)."""
    found = []
    for name in INCLUDE.findall(read(path)):
        candidates = [f for f in files if f.endswith(os.sep + name)]
        local = os.path.join(os.path.dirname(path), name)
        found += [local] if local in candidates else candidates[:1]
    return found


def choose_units(database):
    """Source files to parse: each that holds a co_await, and for every header holding one that none of
    those reaches, one source file that reaches it."""
    files = project_files()
    holds = {f for f in files if "co_await" in read(f)}
    graph = {f: includes_of(f, files) for f in files}

    def reach(unit):
        seen, todo = set(), [unit]
        while todo:
            current = todo.pop()
            for header in graph.get(current, []):
                if header not in seen:
                    seen.add(header)
                    todo.append(header)
        return seen

    compiled = [f for f in database if f.startswith(ROOT + os.sep)]
    units = sorted(f for f in compiled if f in holds)
    covered = set().union(*(reach(u) for u in units)) if units else set()
    for header in sorted(h for h in holds if h.endswith(".h") and h not in covered):
        for unit in compiled:
            if header in reach(unit):
                units.append(unit)
                covered |= reach(unit)
                break
        else:
            print("check-coawait: no compiled file includes %s; not checked" % os.path.relpath(header, ROOT))
    return units


def configured(build):
    commands = os.path.join(build, "compile_commands.json")
    if not os.path.exists(commands):
        env = dict(os.environ, TARNWICK_BUILD_DIR=build)
        subprocess.run([os.path.join(ROOT, "scripts", "build.sh"), "--configure-only"], check=True, env=env)
    with open(commands, encoding="utf-8") as handle:
        return {os.path.realpath(entry["file"]): entry for entry in json.load(handle)}


def stubs_for(units, folder):
    """Empty stand-ins for the moc output the sources include, which exists only after a build."""
    for unit in units:
        for name in INCLUDE.findall(read(unit)):
            if name.endswith(".moc") or os.path.basename(name).startswith("moc_"):
                path = os.path.join(folder, name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                open(path, "w").close()


def textual_precompiled_headers(words, stubs):
    """GCC's precompiled header (a .gch beside the header passed by -include) is unreadable to clang:
    include a copy of the header itself, which names the same headers, from a folder without one."""
    out = list(words)
    for i, word in enumerate(out[:-1]):
        if word == "-include" and out[i + 1].endswith("cmake_pch.hxx"):
            source = out[i + 1]
            copy = os.path.join(stubs, "pch", str(abs(hash(source))), "cmake_pch.hxx")
            if not os.path.exists(copy):
                os.makedirs(os.path.dirname(copy), exist_ok=True)
                shutil.copyfile(source, copy)
            out[i + 1] = copy
    return out


def clang_database(database, units, folder, stubs):
    entries = []
    for unit in units:
        entry = dict(database[unit]) if unit in database else None
        if entry is None:
            # A file outside the build (a scratch file): the flags of a compiled file beside it.
            near = [f for f in database if os.path.dirname(f) == os.path.dirname(unit)] or list(database)
            entry = dict(database[near[0]], file=unit)
            entry["command"] = entry["command"].replace(database[near[0]]["file"], unit)
        words = shlex.split(entry.pop("command")) if "command" in entry else list(entry.pop("arguments"))
        words = [w for w in words if w not in GCC_ONLY]
        words = textual_precompiled_headers(words, stubs)
        words[1:1] = ["-w", "-I" + stubs]
        entry["arguments"] = words
        entries.append(entry)
    with open(os.path.join(folder, "compile_commands.json"), "w", encoding="utf-8") as handle:
        json.dump(entries, handle)


def run(tool, folder, query, batch):
    done = subprocess.run([tool, "-p", folder, "-f", query] + batch, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, errors="replace")
    findings, errors = set(), []
    for line in done.stdout.splitlines():
        match = BINDS.match(line)
        if match and match.group("kind") in KINDS and match.group("file").startswith(ROOT + os.sep):
            findings.add((match.group("file"), int(match.group("line")), int(match.group("col")),
                          match.group("kind")))
        elif ERROR.match(line):
            errors.append(line)
    if done.returncode != 0 and not errors:
        errors.append("clang-query ended with %d on %s" % (done.returncode, " ".join(batch)))
    return findings, errors


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.environ.get("TARNWICK_BUILD_DIR", os.path.join(ROOT, "build")))
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    tool = clang_query()
    database = configured(os.path.abspath(args.build))
    units = [os.path.realpath(f) for f in args.files] if args.files else choose_units(database)
    findings, errors = set(), []
    with tempfile.TemporaryDirectory(prefix="check-coawait-") as folder:
        stubs = os.path.join(folder, "stubs")
        os.makedirs(stubs)
        stubs_for(units, stubs)
        clang_database(database, units, folder, stubs)
        query = os.path.join(folder, "query")
        with open(query, "w", encoding="utf-8") as handle:
            handle.write("set output diag\nset bind-root false\n" + MATCHER + "\n")
        batches = [units[i:i + 4] for i in range(0, len(units), 4)]
        with concurrent.futures.ThreadPoolExecutor(max(1, args.jobs)) as pool:
            for found, failed in pool.map(lambda batch: run(tool, folder, query, batch), batches):
                findings |= found
                errors += failed
    for error in errors:
        print(error)
    lines = {}
    for path, line, col, kind in sorted(findings):
        if (path, line) in lines:
            continue
        source = read(path).splitlines()[line - 1].strip() if os.path.exists(path) else ""
        lines[(path, line)] = kind
        print("%s:%d:%d: %s inside a co_await operand; name a local first\n    %s"
              % (os.path.relpath(path, ROOT), line, col, KINDS[kind], source))
    print("check-coawait: %d files read, %d findings, %d errors" % (len(units), len(lines), len(errors)))
    return 1 if lines or errors else 0


if __name__ == "__main__":
    sys.exit(main())
