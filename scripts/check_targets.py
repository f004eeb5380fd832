#!/usr/bin/env python3
"""Checks the CMake target graph of a configured build folder.

Fails when two targets depend on each other through any path (a cycle), or when a library under
app/core/ or backend/ reaches Qt Widgets through its link line, directly or through another
library, or when the back end or the clock (Qt Core only, shared by both sides) reaches Qt Gui or
QCoro. Usage: check_targets.py <build dir> (after cmake --graphviz=<build dir>/graph/targets.dot).
"""

import re
import sys
from pathlib import Path

WIDGETS = {"Qt6::Widgets", "Qt::Widgets"}
WIDGET_FREE_FOLDERS = ("app/core/", "backend/")
GUI = {"Qt6::Gui", "Qt::Gui", "QCoro6::Core", "QCoro::Core"}
CORE_ONLY_FOLDERS = ("app/core/clock/", "backend/")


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
    folders = {}
    for line in (build / "melvora_library_folders.txt").read_text(encoding="utf-8").splitlines():
        if "=" in line:
            name, folder = line.split("=", 1)
            folders[name] = folder + "/"

    problems = []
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
          "back end and clock free of Qt Gui and QCoro")
    return 0


if __name__ == "__main__":
    sys.exit(main())
