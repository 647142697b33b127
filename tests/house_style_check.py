#!/usr/bin/env python3
"""Fails when a C++ source of the house differs from the house style
(.clang-format at the top of the tree), naming each file that does and how
to mend it."""
import pathlib
import subprocess
import sys

SKIPPED = {"node_modules", ".git"}


def sources(root: pathlib.Path):
    # The files git keeps, where there is a git tree; else every source
    # outside the build folders (an unpacked release).
    try:
        listed = subprocess.run(["git", "ls-files", "*.cpp", "*.h"], cwd=root, capture_output=True, text=True,
                                check=True).stdout.split()
        if listed:
            return [root / name for name in listed]
    except (OSError, subprocess.CalledProcessError):
        pass
    found = []
    for path in root.rglob("*"):
        if path.suffix in (".cpp", ".h") and not any(part in SKIPPED or part.startswith("build")
                                                     for part in path.relative_to(root).parts):
            found.append(path)
    return sorted(found)


def main() -> int:
    root = pathlib.Path(sys.argv[1]).resolve()
    differing = []
    files = sources(root)
    for path in files:
        result = subprocess.run(["clang-format", "--dry-run", "--Werror", str(path)], cwd=root, capture_output=True,
                                text=True)
        if result.returncode != 0:
            differing.append(path.relative_to(root))
    if differing:
        for path in differing:
            print(f"{path}: differs from the house style", file=sys.stderr)
        print(f"{len(differing)} of {len(files)} sources differ; mend with: clang-format -i FILE", file=sys.stderr)
        return 1
    print(f"all {len(files)} sources follow the house style")
    return 0


if __name__ == "__main__":
    sys.exit(main())
