#!/usr/bin/env python3
"""Checks the CMake target graph of a configured build folder.

Fails when two targets depend on each other through any path (a cycle), or when a library under
app/core/ or backend/ reaches Qt Widgets through its link line, directly or through another
library, or when the back end or the clock (Qt Core only, shared by both sides) reaches Qt Gui or
QCoro, or when a library of app/ or backend/ is not named after its folder (mv_ and the folder's
path below app/, or from backend/ on, with "_" for "/": app/modules/pos/screens is
mv_modules_pos_screens, backend/pg is mv_backend_pg, app itself mv_app), or when two libraries
come from one folder. Usage: check_targets.py <build dir> (after cmake
--graphviz=<build dir>/graph/targets.dot).
"""

import re
import sys
from pathlib import Path

WIDGETS = {"Qt6::Widgets", "Qt::Widgets"}
WIDGET_FREE_FOLDERS = ("app/core/", "backend/")
GUI = {"Qt6::Gui", "Qt::Gui", "QCoro6::Core", "QCoro::Core"}
CORE_ONLY_FOLDERS = ("app/core/clock/", "backend/")


def folder_name(folder):
    """The library name a folder of app/ or backend/ gives, or None for other folders (tests)."""
    folder = folder.rstrip("/")
    if folder == "app":
        return "mv_app"
    if folder.startswith("app/"):
        return "mv_" + folder[len("app/"):].replace("/", "_")
    if folder == "backend" or folder.startswith("backend/"):
        return "mv_" + folder.replace("/", "_")
    return None


def naming_problems(entries):
    """Names that are not their folder's, and folders that build more than one library."""
    problems, by_folder = [], {}
    for name, folder in entries:
        by_folder.setdefault(folder.rstrip("/"), []).append(name)
        expected = folder_name(folder)
        if expected is not None and name != expected:
            problems.append(f"{name} ({folder.rstrip('/')}) is not named after its folder: {expected}")
    for folder, names in sorted(by_folder.items()):
        if len(names) > 1:
            problems.append(f"{folder} builds more than one library: " + ", ".join(sorted(names)))
    return problems


def read_graph(dot: Path):
    labels, edges = {}, {}
    node = re.compile(r'^\s*"(?P<id>[^"]+)"\s*\[\s*label\s*=\s*"(?P<label>[^"]*)"')
    edge = re.compile(r'^\s*"(?P<src>[^"]+)"\s*->\s*"(?P<dst>[^"]+)"')
    for line in dot.read_text(encoding="utf-8").splitlines():
        if m := edge.match(line):
            edges.setdefault(m["src"], set()).add(m["dst"])
        elif m := node.match(line):
            labels[m["id"]] = m["label"]
    named = {labels[s]: {labels[d] for d in ds if d in labels} for s, ds in edges.items() if s in labels}
    for label in labels.values():
        named.setdefault(label, set())
    return named


def cycles(graph):
    """Strongly connected components with more than one target, or a target that needs itself."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = [0]

    def visit(start):
        # Iterative Tarjan: the graph is deep enough to matter for Python's recursion limit.
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            v, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index:
                    index[child] = low[child] = counter[0]
                    counter[0] += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph[child]))))
                elif child in on_stack:
                    low[v] = min(low[v], index[child])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[v])
            if low[v] == index[v]:
                component = []
                while True:
                    w = stack.pop()
                    on_stack.discard(w)
                    component.append(w)
                    if w == v:
                        break
                if len(component) > 1 or v in graph[v]:
                    found.append(sorted(component))

    for v in sorted(graph):
        if v not in index:
            visit(v)
    return found


def reaches(graph, start, targets):
    seen, todo, parent = {start}, [start], {}
    while todo:
        v = todo.pop()
        for w in graph.get(v, ()):
            if w in seen:
                continue
            seen.add(w)
            parent[w] = v
            if w in targets:
                path = [w]
                while path[-1] != start:
                    path.append(parent[path[-1]])
                return list(reversed(path))
            todo.append(w)
    return None


def main():
    build = Path(sys.argv[1] if len(sys.argv) > 1 else "build")
    graph = read_graph(build / "graph" / "targets.dot")
    folders, entries = {}, []
    for line in (build / "melvora_library_folders.txt").read_text(encoding="utf-8").splitlines():
        if "=" in line:
            name, folder = line.split("=", 1)
            folders[name] = folder + "/"
            entries.append((name, folder))

    problems = naming_problems(entries)
    for component in cycles(graph):
        problems.append("cycle between targets: " + " <-> ".join(component))
    for name, folder in sorted(folders.items()):
        if not folder.startswith(WIDGET_FREE_FOLDERS) or name not in graph:
            continue
        path = reaches(graph, name, WIDGETS)
        if path:
            problems.append(f"{name} ({folder}) links Qt Widgets: " + " -> ".join(path))
    for name, folder in sorted(folders.items()):
        if not folder.startswith(CORE_ONLY_FOLDERS) or name not in graph:
            continue
        path = reaches(graph, name, GUI)
        if path:
            problems.append(f"{name} ({folder}) links Qt Gui or QCoro: " + " -> ".join(path))

    for p in problems:
        print("check_targets: " + p, file=sys.stderr)
    if problems:
        return 1
    print(f"check_targets: {len(graph)} targets, no cycle, core and back end free of Qt Widgets, "
          "back end and clock free of Qt Gui and QCoro, each library named after its one folder")
    return 0


if __name__ == "__main__":
    sys.exit(main())
