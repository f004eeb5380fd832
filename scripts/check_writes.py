#!/usr/bin/env python3
"""Finds table writes in app/ made outside the code that owns back-end access.

A screen, sheet or model writes a table through its subsystem's repository, provider or service,
so that a reader finds every write of a table in one place and a screen test can stand in for it.
A write is `.insert(`, `.update(`, `.upsert(` or `.remove(` on a table request: a call chain that
starts at a client's `from(...)`, or a `PostgrestQuery` variable. Code in a folder named
repository, repositories, providers or services, and files named after a repository, provider or
service class (`ban_repository.cpp`, `store_auth_service.cpp`), may write.

A few screens write a table themselves because that is how their behaviour is defined; ALLOWED
names them by file and table. An entry that no longer matches a write is a finding too, so the
list stays the list of what is really there.

This reads the code, not the program: comments and string literals are blanked (the table name is
read from the original text), and the receiver of each call is followed back through its chain.

Usage: check_writes.py <checkout>. Exit status 1 and one line per finding when any.
"""
import importlib.util
import os
import re
import sys

# (file, table) -> why the screen writes that table itself.
ALLOWED = {
    ("app/modules/kho/screens/modifier_manager_sheet.cpp", "product_modifiers"):
        "the options editor writes its product's option rows straight through the shared client "
        "and keeps no cache",
    ("app/screens/loyalty_screen/loyalty_screen.cpp", "customers"):
        "hiding a customer sets only is_deleted on the row, directly, unlike add and edit",
}
# The direct writes of the topping links, the kitchen's item note and the table cancellation are
# made in core/repositories (topping_links, kitchen_repository) and on the server; none is here.

OWNER_FOLDERS = {"repository", "repositories", "providers", "services"}
OWNER_NAME = re.compile(r"_(repository|repositories|provider|providers|service)\.(cpp|h)$")
WRITE = re.compile(r"(?:\.|->)\s*(insert|update|upsert|remove)\s*\(")
STRING = re.compile(r'"((?:[^"\\]|\\.)*)"')


def _load_blank():
    here = os.path.dirname(os.path.abspath(__file__))
    spec = importlib.util.spec_from_file_location("check_awaits", os.path.join(here, "check_awaits.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module.blank


blank = _load_blank()


def owns_writes(rel: str) -> bool:
    parts = rel.replace(os.sep, "/").split("/")
    return any(p in OWNER_FOLDERS for p in parts[:-1]) or bool(OWNER_NAME.search(parts[-1]))


def _skip_back_group(t: str, k: int) -> int:
    """t[k] closes a (...) or [...] group: the index just before its opening bracket."""
    depth = 0
    while k >= 0:
        if t[k] in ")]":
            depth += 1
        elif t[k] in "([":
            depth -= 1
            if depth == 0:
                return k - 1
        k -= 1
    return k


def chain(t: str, at: int):
    """The calls and names before the member access at `at`, nearest first, each (name, args
    start, args end); the last one is the chain's root."""
    links = []
    j = at
    while True:
        k = j - 1
        while k >= 0 and t[k].isspace():
            k -= 1
        args = None
        if k >= 0 and t[k] in ")]":
            close = k
            k = _skip_back_group(t, k)
            args = (k + 2, close)
            while k >= 0 and t[k].isspace():
                k -= 1
        end = k + 1
        while k >= 0 and (t[k].isalnum() or t[k] in "_:"):
            k -= 1
        links.append((t[k + 1:end], args))
        m = k
        while m >= 0 and t[m].isspace():
            m -= 1
        if m >= 0 and t[m] == "." and t[m - 1:m + 1] != "..":
            j = m
        elif m >= 1 and t[m - 1:m + 1] == "->":
            j = m - 1
        else:
            return links


def table_of(raw: str, args) -> str:
    """The table named by a from(...) call: its string literal, else its argument as written."""
    if not args:
        return "?"
    text = raw[args[0]:args[1]]
    m = STRING.search(text)
    if m:
        return m.group(1)
    name = text.strip()
    # A file's constant: `const QString kTable = QStringLiteral("...");`
    if re.fullmatch(r"\w+", name):
        const = re.search(r"\b" + name + r"\s*=\s*QStringLiteral\s*\(\s*\"((?:[^\"\\]|\\.)*)\"", raw)
        if const:
            return const.group(1)
    return name


def query_variable(t: str, raw: str, name: str, at: int):
    """When the nearest declaration of `name` before `at` is a table request: its table."""
    decl = re.compile(r"\b([A-Za-z_][\w:]*(?:<[^;{}()]*>)?)\s*[&*]?\s+" + re.escape(name) + r"\s*(=|\(|\{|;)")
    last = None
    for m in decl.finditer(t, 0, at):
        if m.group(1) not in {"return", "co_return", "co_await", "else"}:
            last = m
    if not last:
        return None
    kind = last.group(1)
    rest = t[last.end():t.find(";", last.end())]
    found = re.search(r"\bfrom\s*\(", rest)
    if kind == "PostgrestQuery" or (kind == "auto" and found):
        if found:
            open_at = last.end() + found.end() - 1
            depth, k = 0, open_at
            while k < len(t):
                if t[k] == "(":
                    depth += 1
                elif t[k] == ")":
                    depth -= 1
                    if depth == 0:
                        break
                k += 1
            return table_of(raw, (open_at + 1, k))
        return "?"
    return None


def writes_in(raw: str):
    """(line, kind, table) for each table write of one file's text."""
    t = blank(raw)
    found = []
    for m in WRITE.finditer(t):
        links = chain(t, m.start())
        table = None
        for name, args in links:
            if name == "from" or name.endswith("::from"):
                table = table_of(raw, args)
                break
        if table is None and links:
            root, args = links[-1]
            if args is None and root:
                table = query_variable(t, raw, root, m.start())
        if table is not None:
            found.append((t.count("\n", 0, m.start()) + 1, m.group(1), table))
    return found


def check(root: str, allowed=None):
    allowed = ALLOWED if allowed is None else allowed
    problems, used = [], set()
    app = os.path.join(root, "app")
    for base, dirs, files in os.walk(app):
        dirs.sort()
        for f in sorted(files):
            if not f.endswith((".cpp", ".h")):
                continue
            path = os.path.join(base, f)
            rel = os.path.relpath(path, root).replace(os.sep, "/")
            if owns_writes(rel):
                continue
            with open(path, encoding="utf-8") as fh:
                raw = fh.read()
            for line, kind, table in writes_in(raw):
                if (rel, table) in allowed:
                    used.add((rel, table))
                    continue
                problems.append(f"{rel}:{line}: {kind} of {table} outside a repository, provider or service")
    for rel, table in sorted(set(allowed) - used):
        problems.append(f"{rel}: allowed write of {table} no longer found; drop it from ALLOWED")
    return problems


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    problems = check(root)
    for p in problems:
        print("check_writes: " + p, file=sys.stderr)
    if problems:
        return 1
    print(f"check_writes: screens write tables only through repositories, providers and services "
          f"({len(ALLOWED)} allowed direct writes)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
