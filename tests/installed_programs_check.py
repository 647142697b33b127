#!/usr/bin/env python3
"""Every program the tests, benchmarks and build call comes from a Debian
package that the test command installs.

A test that calls /usr/bin/rlogin passes only where rsh-redone-client is
installed; if tools/test.sh does not install it, the test fails on the next
fresh machine.  This check reads the sources for the programs they call (by
absolute path, as the first word of a command line they run, or through
CMake's find_program), finds the package each one belongs to on this machine,
and fails unless that package is in the test command's list, is pulled in by
one there, or is part of every Debian system (Essential or priority required).

    installed_programs_check.py SOURCE_DIR
"""
import os
import re
import subprocess
import sys

# The project's own programs, built by the tree itself.
OWN_PROGRAMS = {"bworvand", "orvandiq-pc", "orvandiq-server", "orvq", "console_demo"}
# Shell words that stand where a program would.
NOT_PROGRAMS = {"exec", "cd", "env", "true", "false", "export", "set", "echo", "test", "read", "printf", "wait",
                "kill", "trap", "for", "do", "done", "if", "then", "fi", "while"}

NAME = r"([A-Za-z0-9][A-Za-z0-9_.+-]*)"
CALLS = [
    # a program by its absolute path
    re.compile(r'"(/(?:usr/)?s?bin/' + NAME[1:-1] + r')["\s]'),
    # the first word of a command line a test runs in a terminal or a shell
    re.compile(r'TmuxSession\s+\w+\(\s*(?:std::string\()?"' + NAME + r'[\s"]'),
    re.compile(r'RunCommand\(\s*\{\s*"' + NAME + r'"'),
    re.compile(r'exec[lv]p\(\s*"' + NAME + r'"'),
    re.compile(r'posix_spawnp\([^,]*,\s*"' + NAME + r'"'),
    re.compile(r'(?:spawnSync|spawn|execFileSync|execFile)\(\s*["\']' + NAME + r'["\']'),
    re.compile(r'command -v ' + NAME),
    re.compile(r'find_program\(\s*\w+\s+' + NAME + r'[\s)]'),
]
SOURCE_SUFFIXES = (".cpp", ".h", ".cjs", ".js", ".py", ".txt")
SEARCHED = ("tests", "bench", "tools", "apps", "web", "docs")


def calls(source_dir):
    """(program, where) for every program call in the sources."""
    found = []
    for top in SEARCHED:
        for folder, dirs, files in os.walk(os.path.join(source_dir, top)):
            dirs[:] = [d for d in dirs if d not in ("corpus", "node_modules", "images")]
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES) or name.endswith(".q.txt"):
                    continue
                if top == "tools" and folder.endswith("questions") and name != "CMakeLists.txt":
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        for pattern in CALLS:
                            for match in pattern.finditer(line):
                                found.append((match.group(1), f"{os.path.relpath(path, source_dir)}:{number}"))
    for name in ("CMakeLists.txt",):
        path = os.path.join(source_dir, name)
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                for match in CALLS[-1].finditer(line):
                    found.append((match.group(1), f"{name}:{number}"))
    return found


def tested_doc_calls(source_dir):
    """(program, where) for the commands of the guides' tested shell blocks
    (```sh door-entry:NAME and the like, which the guides' tests run)."""
    found = []
    docs = os.path.join(source_dir, "docs")
    for name in sorted(os.listdir(docs)):
        if not name.endswith(".md"):
            continue
        inside, heredoc, continued = False, None, False
        with open(os.path.join(docs, name), encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                text = line.rstrip("\n")
                if text.startswith("```"):
                    words = text[3:].split()
                    inside = not inside and len(words) > 1 and words[0] == "sh" and ":" in words[1]
                    heredoc, continued = None, False
                    continue
                if not inside:
                    continue
                if heredoc is not None:
                    if text.strip() == heredoc:
                        heredoc = None
                    continue
                started = re.search(r"<<-?\s*'?(\w+)'?", text)
                if started:
                    heredoc = started.group(1)
                was_continued, continued = continued, text.endswith("\\")
                if was_continued or text.lstrip().startswith("#"):
                    continue
                for command in re.split(r"\|\||&&|\||;", text):
                    words = [w for w in command.split() if not re.fullmatch(r"\w+=.*", w)]
                    if words and re.fullmatch(NAME, words[0]):
                        found.append((words[0], f"docs/{name}:{number}"))
    return found


def listed_packages(source_dir):
    """The packages the test command installs: its list and every require_packages call."""
    with open(os.path.join(source_dir, "tools", "test.sh"), encoding="utf-8") as f:
        script = f.read()
    words = listed_in_array(source_dir)
    for line in script.splitlines():
        if "require_packages " in line and not line.lstrip().startswith("#"):
            tail = line.split("require_packages ", 1)[1].split("#", 1)[0]
            words.update(w for w in tail.split() if re.fullmatch(r"[a-z0-9][a-z0-9.+-]+", w))
    return words


def listed_in_array(source_dir):
    """The packages of the test command's own list, which must all be installed."""
    with open(os.path.join(source_dir, "tools", "test.sh"), encoding="utf-8") as f:
        listing = re.search(r"^test_packages=\((.*?)^\)", f.read(), re.S | re.M)
    words = set()
    for line in (listing.group(1).splitlines() if listing else []):
        words.update(line.split("#", 1)[0].split())
    return words


def installed_packages():
    """name -> (essential or required, [dependency alternatives], provides)."""
    out = subprocess.run(
        ["dpkg-query", "-W", "-f", "${Package}\t${Essential}\t${Priority}\t${Provides}\t${Depends}, ${Pre-Depends}\t${db:Status-Abbrev}\n"],
        capture_output=True, text=True, check=True).stdout
    packages = {}
    for line in out.splitlines():
        name, essential, priority, provides, depends, status = (line.split("\t") + [""] * 6)[:6]
        if not status.startswith("ii"):
            continue
        alternatives = []
        for clause in depends.split(","):
            options = [re.sub(r"[\s(:].*", "", o.strip()) for o in clause.split("|")]
            options = [o for o in options if o]
            if options:
                alternatives.append(options)
        provided = [re.sub(r"[\s(:].*", "", p.strip()) for p in provides.split(",") if p.strip()]
        packages[name] = (essential == "yes" or priority == "required", alternatives, provided)
    return packages


def closure(roots, packages):
    """The packages installed because the roots are: the roots and all they depend on."""
    providers = {}
    for name, (_, _, provided) in packages.items():
        for virtual in provided:
            providers.setdefault(virtual, []).append(name)
    seen, todo = set(), [r for r in roots if r in packages]
    while todo:
        name = todo.pop()
        if name in seen:
            continue
        seen.add(name)
        for options in packages[name][1]:
            for option in options:
                for real in [option] + providers.get(option, []):
                    if real in packages and real not in seen:
                        todo.append(real)
    return seen


def owner(program):
    """The installed package that holds the program, or None."""
    if program.startswith("/"):
        candidates = [program]
    else:
        candidates = [d + program for d in ("/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/", "/usr/games/")]
    for path in candidates:
        for asked in dict.fromkeys([path, os.path.realpath(path)]):
            result = subprocess.run(["dpkg-query", "-S", asked], capture_output=True, text=True)
            for line in result.stdout.splitlines():
                if line.startswith("diversion "):
                    continue
                package, _, held = line.partition(": ")
                if held.strip() == asked:
                    return package.split(":")[0].split(",")[0].strip()
    return None


def main():
    source_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    packages = installed_packages()
    listed = listed_packages(source_dir)
    covered = closure(listed, packages)
    problems = []
    for package in sorted(listed_in_array(source_dir) - set(packages)):
        problems.append(f"tools/test.sh lists {package}, which is not installed here: run tools/test.sh")
    checked = {}
    for program, where in calls(source_dir) + tested_doc_calls(source_dir):
        base = os.path.basename(program)
        if base in OWN_PROGRAMS or base in NOT_PROGRAMS:
            continue
        if program not in checked:
            checked[program] = owner(program)
        package = checked[program]
        if package is None:
            problems.append(f"{where}: calls {program}, which no installed Debian package provides; "
                            "add the package that has it to the list in tools/test.sh")
        elif package not in covered and not packages.get(package, (False,))[0]:
            problems.append(f"{where}: calls {program}, from the package {package}, "
                            "which tools/test.sh does not install; add it to the list there")
    for problem in problems:
        print(problem)
    print(f"{len(checked)} programs called, {len(listed)} packages listed: "
          f"{'every program is installed by the test command' if not problems else 'see above'}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
