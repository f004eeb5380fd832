#!/usr/bin/env python3
"""Finds coroutines in app/ that touch an owner after a co_await without asking the guard first.

While a coroutine waits, whatever it came from may go: the screen closes, the device's client is
dropped, a service that was a temporary of its caller ends. So after each co_await, before the
coroutine touches `this`, a member (`m_...`), the `self` it was handed, a client or a repository
again, it asks an AwaitGuard (core/utils/await_guard.h) made before the wait:

    const AwaitGuard guard(this, m_db);
    const PostgrestResponse r = co_await q.execute();
    if (!guard) co_return;      // or guard.require(): throws the connection error
    m_rows = r.data.toArray();

This reads the code, not the program: comments and string literals are blanked, each function and
lambda body is found by its braces, and a use counts when it comes after a co_await of the same
body with no mention of a guard between them. Uses inside the awaited expression itself run before
the wait; the target of an assignment from a co_await runs after it.

It also finds the form GCC 12 gets wrong whatever the owner: a temporary made inside a co_await
expression as an argument of the awaited call (`co_await f(QStringLiteral("x"))`, a braced list,
a lambda, a call's result), which the compiler may destroy twice. Name such a value on a line of
its own and pass the name.

Usage: check_awaits.py <checkout>. Exit status 1 and one line per finding when any.
"""
import os
import re
import sys

# Folders and files whose coroutines are checked.
CHECKED = ["app"]
# Files of those folders not yet swept; a file listed here is left out until its coroutines are guarded.
CHECKED_PENDING = []

# Where every co_await's arguments must be named values: all of app/ but the files still to be
# named, which leave this list as they are.
NAMED_ARGUMENTS = ["app"]
NAMED_ARGUMENTS_PENDING = []

# What a use needs the guard to watch: `this` for itself and its members, or the handle by name.
USE = re.compile(r"\bthis\b|\bm_\w+|\bself\b|\b(?:db|client|repo|repository|\w+Repo|\w+Repository)\s*->")
GUARD_DECL = re.compile(r"\bAwaitGuard\s+(\w+)\s*[({]([^;]*?)[)}]\s*;")
GUARD_WATCH = re.compile(r"\b(\w+)\s*\.\s*watch\s*\(([^;]*?)\)\s*;")
CONTROL = {"if", "for", "while", "switch", "catch", "return", "sizeof", "decltype", "co_await", "co_return"}


def blank(text: str) -> str:
    """Comments, string and character literals become spaces (newlines kept)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == 'R' and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == '_')):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i)
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum():
                k = i
                while k > 0 and (text[k - 1].isalnum() or text[k - 1] == "_"):
                    k -= 1
                if text[k].isdigit():  # digit separator 1'000; u'x' and L'x' are literals
                    out.append(c)
                    i += 1
                    continue
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + " " * (j - i - 2) + c if j - i >= 2 else text[i:j])
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def matching_open(code: str, close: int) -> int:
    depth = 0
    for k in range(close, -1, -1):
        if code[k] == ")":
            depth += 1
        elif code[k] == "(":
            depth -= 1
            if depth == 0:
                return k
    return -1


def opens_body(code: str, brace: int) -> bool:
    """Whether the brace at `brace` opens a function or lambda body."""
    base = max(0, brace - 400)
    before = code[base:brace].rstrip()
    if before.endswith("]"):
        return True  # [captures] { ... }
    m = re.search(r"\)\s*((?:const|noexcept|override|final|mutable|&)\s*)*(->\s*[\w:<>,\s\*&]+?)?\s*$", before)
    if not m:
        return False
    close = base + m.start()
    open_ = matching_open(code, close)
    if open_ < 0:
        return False
    word = re.search(r"(\w+)\s*$", code[:open_])
    if word and word.group(1) in CONTROL:
        return False
    return True


def bodies(code: str):
    """(start, end) of every function and lambda body, outermost first."""
    stack = []
    found = []
    for i, c in enumerate(code):
        if c == "{":
            stack.append((i, opens_body(code, i)))
        elif c == "}" and stack:
            start, is_body = stack.pop()
            if is_body:
                found.append((start, i))
    return sorted(found)


def direct(code: str, body, inner):
    """The body's text with nested bodies blanked (their captures stay)."""
    start, end = body
    chars = list(code[start:end + 1])
    for s, e in inner:
        if start < s and e < end:
            for k in range(s - start, e - start + 1):
                if chars[k] != "\n":
                    chars[k] = " "
    return "".join(chars)


def resume_point(text: str, at: int) -> int:
    """Where the awaited expression starting at `at` ends: the wait happens there."""
    depth = 0
    for k in range(at, len(text)):
        c = text[k]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                return k
            depth -= 1
        elif c in ";," and depth == 0:
            return k
    return len(text)


def returning_block_end(text: str, at: int):
    """The end of the block around `at` when that block ends by leaving the body (its last
    statement a co_return or throw), else None: code after such a block never follows the wait."""
    depth = 0
    start = None
    for k in range(at - 1, -1, -1):
        if text[k] == "}":
            depth += 1
        elif text[k] == "{":
            if depth == 0:
                start = k
                break
            depth -= 1
    if start is None or start == 0:
        return None
    depth = 0
    for k in range(start, len(text)):
        if text[k] == "{":
            depth += 1
        elif text[k] == "}":
            depth -= 1
            if depth == 0:
                inner = text[start + 1:k].rstrip()
                last = inner[statement_start(inner, len(inner) - 1):] if inner.endswith(";") else ""
                return k if re.match(r"\s*(co_return|throw)\b", last) else None
    return None


def statement_start(text: str, at: int) -> int:
    for k in range(at - 1, -1, -1):
        if text[k] in ";{}":
            return k + 1
    return 0


def findings(path: str, source: str):
    code = blank(source)
    all_bodies = bodies(code)
    out = []
    for body in all_bodies:
        text = direct(code, body, all_bodies)
        if not re.search(r"\bco_(await|return|yield)\b", text):
            continue
        watched = {}  # guard name -> the names it watches
        for decl in list(GUARD_DECL.finditer(text)) + list(GUARD_WATCH.finditer(text)):
            watched.setdefault(decl.group(1), set()).update(re.findall(r"\w+", decl.group(2)))
        watched = {name: owners for name, owners in watched.items() if re.search(r"\bAwaitGuard\s+%s\b" % name, text)}
        waits = []  # (where the wait happens, statement start, keyword) per co_await
        for m in re.finditer(r"\bco_await\b", text):
            if re.search(r"\bco_return\s*$", text[:m.start()]):
                continue  # `co_return co_await ...`: nothing of this body runs after that wait
            waits.append((resume_point(text, m.end()), statement_start(text, m.start()), m.start(),
                          returning_block_end(text, m.start())))
        if not waits:
            continue
        asked = {name: [g.start() for g in re.finditer(r"\b%s\b" % name, text)] for name in watched}
        # A handle the coroutine holds a share of (a std::shared_ptr local or parameter) cannot go.
        head = code[max(code.rfind(";", 0, body[0]), code.rfind("}", 0, body[0])) + 1:body[0]]
        held = set(re.findall(r"\b(?:std::shared_ptr|QSharedPointer)\s*<[^;{}()]*?>\s*&?\s*(\w+)", head + text))
        held |= set(re.findall(r"\b(\w+)\s*=\s*std::make_shared\b", text))
        # A coroutine that keeps a share of itself (`auto self = shared_from_this();`) keeps `this`.
        if re.search(r"\b(?:auto|std::shared_ptr\s*<[^;{}()]*?>)\s+\w+\s*=\s*(?:this\s*->\s*)?shared_from_this\s*\(\s*\)", text):
            held.add("this")
        for u in USE.finditer(text):
            pos = u.start()
            # The last wait this use comes after: one it follows, or one whose result it receives.
            last = None
            for resumed, stmt, kw, leaves in waits:
                if leaves is not None and pos > leaves:
                    continue
                if resumed <= pos:
                    last = resumed
                elif stmt <= pos < kw and "=" in text[pos:kw]:
                    last = kw
            if last is None:
                continue
            word = re.match(r"\w+", u.group(0)).group(0)
            if re.search(r"(\.|->)\s*$", text[max(0, pos - 3):pos]):
                continue  # a member of another object (`other.m_x`, `self->m_x`): that object is the use
            if word in held:
                continue
            if not word.startswith("m_") and word not in ("this", "self"):
                taken = [d.start() for d in re.finditer(r"\b%s\s*=(?!=)" % word, text) if d.start() < pos]
                if taken and taken[-1] > last:
                    continue  # a handle taken afresh after the wait
            if word == "self" and text.rfind("[", 0, pos) > text.rfind("]", 0, pos):
                continue  # a lambda's capture copies the QPointer; the lambda asks it when it runs
            needs = {"this"} if word == "this" or word.startswith("m_") else {word}
            if re.fullmatch(r"m_(db|client)", word) and re.match(r"\s*->", text[u.end():]):
                needs.add(word)  # the client itself may have gone while its owner lives on
            if needs <= held:
                continue
            if any(all(any(n.lower() in o.lower() for o in owners) for n in needs) and any(last <= g < pos for g in asked[name])
                   for name, owners in watched.items()):
                continue
            line = source.count("\n", 0, body[0] + pos) + 1
            out.append(f"{path}:{line}: '{u.group(0).strip()}' used after a co_await without an AwaitGuard "
                       f"watching {' and '.join(sorted(needs))}")
    return out


# An argument that makes no object: a name, a member or element of one, its address or value, a
# name handed on with std::move, a number, or arithmetic and choices between those.
NAMED = re.compile(r"""\s*(?:
    [*&]?\s*(?:this\s*->\s*)?[A-Za-z_][\w:]*(?:\s*(?:\.|->)\s*[A-Za-z_]\w*|\s*\[[^\[\]()]*\])*
  | std::(?:move|forward(?:<[^<>()]*>)?)\s*\(\s*[*&]?[A-Za-z_][\w:]*(?:\s*(?:\.|->)\s*[A-Za-z_]\w*)*\s*\)
  | [\w\s+\-*/%.:]+
  | [\w\s.:!]+\?[\w\s.:]+
)\s*$""", re.X)


def top_level_args(text: str, start: int, end: int):
    """(start, end) of each comma-separated argument of the list text[start:end], nesting respected."""
    args, depth, first = [], 0, start
    for k in range(start, end):
        c = text[k]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif c == "," and depth == 0:
            args.append((first, k))
            first = k + 1
    args.append((first, end))
    return [(s, e) for s, e in args if text[s:e].strip()]


def temporaries(path: str, source: str):
    """co_awaits that make a temporary inside the awaited expression: an awaiter built there
    (`Awaiter{state}`), a coroutine lambda called there, or an argument of the awaited call that
    is not a named value. Arguments of calls earlier in a chain (`db->rpc(name, params).execute()`)
    are used up before the wait and do not count."""
    code = blank(source)
    out = []
    for m in re.finditer(r"\bco_await\b", code):
        end = resume_point(code, m.end())
        expr = code[m.end():end].rstrip()
        what = None
        if re.match(r"\s*\[", expr):
            what = "a lambda"
        elif re.match(r"\s*[A-Za-z_][\w:]*\s*(?:<[^;(){}]*>)?\s*\{", expr):
            what = "a braced awaiter"
        elif expr.endswith(")"):
            close = m.end() + len(expr) - 1
            open_ = matching_open(code, close)
            if open_ > m.end() and code[m.end():open_].strip():
                made = [(s, e) for s, e in top_level_args(code, open_ + 1, close) if not NAMED.match(code[s:e])]
                if made:
                    what = "'" + " ".join(source[made[0][0]:made[0][1]].split()) + "'"
        if what:
            line = source.count("\n", 0, m.start()) + 1
            out.append(f"{path}:{line}: co_await makes {what} inside the awaited expression; name it first")
    return out


def source_files(root: str, entries):
    paths = []
    for entry in entries:
        full = os.path.join(root, entry)
        if os.path.isfile(full):
            paths.append(full)
        for dirpath, _, files in os.walk(full):
            paths += [os.path.join(dirpath, n) for n in sorted(files) if n.endswith((".cpp", ".h"))]
    return paths


def main() -> int:
    root = os.path.realpath(sys.argv[1] if len(sys.argv) > 1 else ".")
    results = []
    for full in source_files(root, CHECKED):
        if os.path.relpath(full, root) in CHECKED_PENDING:
            continue
        with open(full, encoding="utf-8") as f:
            results += findings(os.path.relpath(full, root), f.read())
    made = []
    for full in source_files(root, NAMED_ARGUMENTS):
        if os.path.relpath(full, root) in NAMED_ARGUMENTS_PENDING:
            continue
        with open(full, encoding="utf-8") as f:
            made += temporaries(os.path.relpath(full, root), f.read())
    for r in results + made:
        print(r)
    if results:
        print(f"check_awaits: {len(results)} use(s) of an owner after a wait without its guard", file=sys.stderr)
    if made:
        print(f"check_awaits: {len(made)} temporar(y/ies) made inside a co_await", file=sys.stderr)
    return 1 if results or made else 0


if __name__ == "__main__":
    sys.exit(main())
