#!/usr/bin/env python3
"""Holds the layers of src/ to what their READMEs say, against a configured build tree.

    check_layers.py <source dir> <build dir>

- The libraries' links (layers.txt, written at configuration) form no circle, neither between
  libraries nor between folders: the layers point down.
- Every library of another folder that a library links is named in its folder's README under
  "May use" (by the library's name or its folder's).
- No file names a project header without its folder (scripts/folder-includes.py --check).
- Including a header compiles exactly where the target may use it: each probe below is compiled
  with the compile command of a real source of the target (compile_commands.json); an allowed
  include must compile, a forbidden one must fail because the header is not found, not for any
  other reason.
"""
import json
import pathlib
import re
import shlex
import subprocess
import sys
import tempfile

# (target, header, may it include the header?, why)
PROBES = [
    ("lab", "run/Session.h", True, "a station attaches to a run"),
    ("monitor", "comport/TfrmCom232.h", True, "the window holds the channel"),
    ("cli_core", "central/RunQueries.h", True, "the command line reads runs back"),
    ("browser", "store/ADOConnection.h", True, "a PUBLIC link passes on: records' headers use store"),
    ("store", "run/Session.h", False, "the log knows nothing of the run above it"),
    ("frames", "platform/Clock.h", False, "the wire format uses the standard library only"),
    ("run", "monitor/TDrenavoForm.h", False, "the run core has no window"),
    ("cli_core", "widgets/TSevenSegment.h", False, "the command line links no widgets"),
    ("live", "store/DataModdulADO.h", False, "run uses the log PRIVATE: it does not pass it on"),
    ("lab", "comport/TfrmCom232.h", False, "comport_core's face holds no window side"),
    ("comport", "serlynx/Worker.h", False, "the serial library's thread is its own business"),
]


def read_layers(build):
    """target -> (folder, [linked layer targets])"""
    layers = {}
    for line in (build / "layers.txt").read_text().splitlines():
        parts = line.split()
        if parts:
            layers[parts[0]] = (parts[1], parts[2:])
    return layers


def find_circle(edges):
    """A list of nodes that closes a circle in the graph, or None."""
    state = {}
    stack = []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for nxt in sorted(edges.get(node, ())):
            if state.get(nxt) == "open":
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = "done"
        return None

    for node in sorted(edges):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def check_circles(layers):
    problems = []
    targets = {t: set(deps) for t, (_, deps) in layers.items()}
    folders = {}
    for target, (folder, deps) in layers.items():
        folders.setdefault(folder, set())
        for dep in deps:
            if layers[dep][0] != folder:
                folders[folder].add(layers[dep][0])
    for kind, edges in (("libraries", targets), ("folders", folders)):
        circle = find_circle(edges)
        if circle:
            problems.append(f"the {kind} link in a circle: {' -> '.join(circle)}")
    return problems


def may_use(readme):
    """The names in backticks of a README's "May use" paragraph."""
    text = readme.read_text()
    match = re.search(r"May use:(.*?)(?:Used by|\n\s*\n|$)", text, re.S | re.I)
    return set(re.findall(r"`([^`]+)`", match.group(1))) if match else None


def check_readmes(source, layers):
    problems = []
    for target, (folder, deps) in sorted(layers.items()):
        named = may_use(source / "src" / folder / "README.md")
        if named is None:
            problems.append(f"src/{folder}/README.md says nothing under \"May use\"")
            continue
        for dep in deps:
            dep_folder = layers[dep][0]
            if dep_folder != folder and dep not in named and dep_folder not in named:
                problems.append(f"{target} links {dep}, which src/{folder}/README.md does not "
                                f"name under \"May use\"")
    return problems


def check_bare_includes(source):
    run = subprocess.run([sys.executable, str(source / "scripts" / "folder-includes.py"), "--check"],
                         capture_output=True, text=True)
    return [] if run.returncode == 0 else [run.stdout.strip() or run.stderr.strip()]


def compile_command(build, target):
    """The compile command of one source of the target, as a list of arguments."""
    marker = f"/CMakeFiles/{target}.dir/"
    for entry in json.loads((build / "compile_commands.json").read_text()):
        args = entry.get("arguments") or shlex.split(entry["command"])
        if any(marker in a for a in args) and "_autogen" not in entry["file"]:
            return args, entry["directory"]
    return None, None


def probe_args(args, probe):
    """The target's command turned into a syntax check of the probe file."""
    out = []
    skip = False
    for i, arg in enumerate(args):
        if skip:
            skip = False
            continue
        if i == 0 and pathlib.Path(arg).name == "ccache":
            continue
        if arg in ("-o", "-c", "-MT", "-MF"):
            skip = True
            continue
        if arg in ("-MD", "-MMD"):
            continue
        out.append(arg)
    return out + ["-fsyntax-only", str(probe)]


def check_probes(build):
    problems = []
    with tempfile.TemporaryDirectory() as scratch:
        for number, (target, header, allowed, why) in enumerate(PROBES):
            args, directory = compile_command(build, target)
            if args is None:
                problems.append(f"no compile command of {target} to probe with")
                continue
            probe = pathlib.Path(scratch) / f"probe{number}.cpp"
            probe.write_text(f'#include "{header}"\n')
            run = subprocess.run(probe_args(args, probe), cwd=directory, capture_output=True,
                                 text=True)
            missing = f"{header}: No such file or directory" in run.stderr
            verdict = "may" if allowed else "may not"
            print(f"{target} {verdict} include {header} ({why}): "
                  f"{'compiles' if run.returncode == 0 else 'fails'}")
            if allowed and run.returncode != 0:
                problems.append(f"{target} should compile #include \"{header}\":\n{run.stderr}")
            if not allowed and not (run.returncode != 0 and missing):
                problems.append(f"{target} should not find \"{header}\" ({why}); the compiler said "
                                f"{run.returncode}:\n{run.stderr[:2000]}")
    return problems


def main():
    source, build = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    layers = read_layers(build)
    problems = (check_circles(layers) + check_readmes(source, layers)
                + check_bare_includes(source) + check_probes(build))
    print(f"{len(layers)} libraries in {len({f for f, _ in layers.values()})} folders")
    for problem in problems:
        print("PROBLEM:", problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
