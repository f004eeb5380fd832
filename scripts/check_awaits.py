#!/usr/bin/env python3
"""Finds coroutines in app/ that touch an owner after a co_await without asking the guard first.

While a coroutine waits, whatever it came from may go: the screen closes, the device's client is
dropped, a service that was a temporary of its caller ends. So after each co_await, before the
coroutine touches `this`, a member (`m_...`), the `self` it was handed, a client (a local
reference to one too) or a repository again, it asks an AwaitGuard (core/utils/await_guard.h)
made before the wait:

    const AwaitGuard guard(this, m_db);
    const PostgrestResponse r = co_await q.execute();
    if (!guard) co_return;      // or guard.require(): throws the connection error
    m_rows = r.data.toArray();

This reads the code, not the program: comments and string literals are blanked, each function and
lambda body is found by its braces, and a use counts when it comes after a co_await of the same
body with no mention of a guard between them. Uses inside the awaited expression itself run before
the wait; the target of an assignment from a co_await runs after it. In a loop, what a pass does before its
wait (the awaited expression included, and a while's or for's condition and step) follows the last
pass's wait; a guard asked after the wait or at the top of the pass covers it, one made there does not.

A client or the root's services named by a pointer or reference (a parameter, a local, a field
`AppServices *services` reached as `w->services`) count at any mention after a wait, not only a
call through them: `&client`, `helper(db)`, `db(*services)` or a capture hand on what may have gone.
A std::shared_ptr of one is a share and holds it.

Inside a member function, and a lambda of one that takes `this`, the owner is also named bare:
`refresh();`, `emit changed();`, `ui->title`, `client()`. The checker learns each class's members
(methods, signals, fields) from its declaration in app/, and its Qt bases' from Qt's headers, and
counts a bare use of one after a wait: a call of a method, any mention of a field. A parameter or a
local of that name is not the member; a static member and a free function are no owner. A lambda
made after a wait that takes `this` by a default capture and uses a member bare counts where it is
made.

It also finds the form GCC 12 gets wrong whatever the owner: a temporary made inside a co_await
expression as an argument of the awaited call (`co_await f(QStringLiteral("x"))`, a braced list,
a lambda, a call's result), which the compiler may destroy twice. Name such a value on a line of
its own and pass the name.

Usage: check_awaits.py <checkout>. Exit status 1 and one line per finding when any.
"""
import functools
import glob
import os
import re
import sys

# Folders and files whose coroutines are checked.
CHECKED = ["app"]
# Files of those folders not yet swept; a file listed here is left out until its coroutines are guarded.
CHECKED_PENDING = []

# Where the classes are declared whose members a member function may name bare.
CLASSES = ["app"]
# Files whose bare uses of their class's members are not yet counted; a file leaves this list once
# its coroutines ask the guard before them.
BARE_PENDING = []

# Where every co_await's arguments must be named values: all of app/ but the files still to be
# named, which leave this list as they are.
NAMED_ARGUMENTS = ["app"]
NAMED_ARGUMENTS_PENDING = []

# What a use needs the guard to watch: `this` for itself and its members, or the handle by name.
USE = re.compile(r"\bthis\b|\bm_\w+|\bself\b|\b(?:db|client|repo|repository|\w+Repo|\w+Repository)\s*->")
# A client held by a local reference (`SupabaseClient &client = db(...)`, `auto &c = client();`):
# the reference is the handle, and what it names may go while the coroutine waits.
CLIENT_REF = re.compile(r"\b(?:(?:const\s+)?SupabaseClient\s*&\s*(\w+)\s*=|auto\s*&\s*(\w+)\s*=\s*(?:\w+\s*(?:\.|->|::)\s*)*"
                        r"(?:db|client|clientOf)\s*\()")
# A client or the services of a root (which hold it) named by a pointer or a reference, a
# parameter or a local: any mention of it after a wait hands on what may have gone (`&client`,
# `helper(db)`, `db(*services)`, a capture). A std::shared_ptr of one is a share, and holds it.
HANDLE = re.compile(r"\b(?:SupabaseClient|AppServices)\s*(?:\*\s*(?:const\b\s*)?|&\s*)([A-Za-z_]\w*)\s*(?=[=;,)({]|$)")
# A field that points at the services (`AppServices *services = nullptr;`): what an object a
# coroutine holds (a watch, a read's state) reaches through it, `w->services`, may have gone.
SERVICES_FIELD = re.compile(r"\bAppServices\s*\*\s*(?:const\s+)?([A-Za-z_]\w*)\s*(?:=\s*nullptr\s*)?;")
GUARD_DECL = re.compile(r"\bAwaitGuard\s+(\w+)\s*[({]([^;]*?)[)}]\s*;")
GUARD_WATCH = re.compile(r"\b(\w+)\s*\.\s*watch\s*\(([^;]*?)\)\s*;")
CONTROL = {"if", "for", "while", "switch", "catch", "return", "sizeof", "decltype", "co_await", "co_return"}


@functools.lru_cache(maxsize=None)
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
    # What may stand after the parameters holds no ')': the last one closes them.
    last = before.rfind(")")
    if last < 0 or not re.fullmatch(r"\)\s*((?:const|noexcept|override|final|mutable|&)\s*)*(->\s*[\w:<>,\s\*&]+?)?\s*",
                                    before[last:]):
        return False
    close = base + last
    open_ = matching_open(code, close)
    if open_ < 0:
        return False
    word = re.search(r"(\w+)\s*$", code[max(0, open_ - 100):open_])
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


def returning_block_end(text: str, at: int, leaving=("co_return", "throw")):
    """The end of the block around `at` when that block ends by leaving the body (its last
    statement a co_return or throw, or one of `leaving`), else None: code after such a block never
    follows the wait."""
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
    if re.search(r"\btry\s*$", text[:start]):
        return None  # a wait that throws goes on in a handler, and after it
    depth = 0
    for k in range(start, len(text)):
        if text[k] == "{":
            depth += 1
        elif text[k] == "}":
            depth -= 1
            if depth == 0:
                inner = text[start + 1:k].rstrip()
                last = inner[statement_start(inner, len(inner) - 1):] if inner.endswith(";") else ""
                return k if re.match(r"\s*(%s)\b" % "|".join(leaving), last) else None
    return None


def matching_close(text: str, open_: int) -> int:
    """The bracket closing the one at `open_`."""
    depth = 0
    for k in range(open_, len(text)):
        if text[k] in "([{":
            depth += 1
        elif text[k] in ")]}":
            depth -= 1
            if depth == 0:
                return k
    return len(text) - 1


def loops(text: str):
    """(start, end) of each loop of the body text: from where each pass begins again (a while's
    condition, a for's condition and step or its range, a do's block) to where a pass ends."""
    found, tails = [], set()
    for m in re.finditer(r"\bdo\s*\{", text):
        close = closing(text, m.end() - 1)
        w = re.match(r"(\s*)while\s*\(", text[close + 1:])
        if w:
            tails.add(close + 1 + len(w.group(1)))
            found.append((m.end() - 1, matching_close(text, close + w.end())))
    for m in re.finditer(r"\b(for|while)\s*\(", text):
        if m.start() in tails:
            continue
        open_ = m.end() - 1
        close = matching_close(text, open_)
        start = open_
        if m.group(1) == "for":
            # What runs once (a for's first clause) does not come round; a range is walked on.
            header = flat(text[open_ + 1:close])
            semi = header.find(";")
            colon = re.search(r"(?<!:):(?!:)", header)
            start = open_ + 1 + (semi + 1 if semi >= 0 else colon.end() if colon else len(header))
        found.append((start, statement_end(text, close + 1)))
    return found


def other_branches(text: str, at: int):
    """(start, end) of each `else` branch of an `if` whose branch holds `at`: code there never
    follows what runs at `at`."""
    out = []
    # A branch without braces: `if (c) co_await a(); else b();`.
    st = statement_start(text, at)
    c = re.match(r"\s*(?:else\s+)?if\s*\(", text[st:])
    if c:
        depth = 0
        for close in range(st + c.end() - 1, at):
            depth += {"(": 1, ")": -1}.get(text[close], 0)
            if depth == 0:
                end = statement_end(text, close + 1)
                e = re.match(r"\s*else\b", text[end + 1:])
                if e and end >= at:
                    out.append((end + 1 + e.end(), statement_end(text, end + 1 + e.end())))
                break
    k = at
    while True:
        depth, start = 0, None
        for j in range(k - 1, -1, -1):
            if text[j] == "}":
                depth += 1
            elif text[j] == "{":
                if depth == 0:
                    start = j
                    break
                depth -= 1
        if start is None or start == 0:
            return out
        end = closing(text, start)
        m = re.match(r"\s*else\b", text[end + 1:])
        if m:
            branch = end + 1 + m.end()
            out.append((branch, statement_end(text, branch)))
        k = start


def statement_end(text: str, at: int) -> int:
    """Where the statement that starts at `at` ends: a block, an `if` with its branches, or up to
    its semicolon."""
    m = re.match(r"\s*", text[at:])
    at += m.end()
    if text.startswith("{", at):
        return closing(text, at)
    c = re.match(r"if\s*(?:constexpr\s*)?\(", text[at:])
    if c:
        depth, k = 0, at + c.end() - 1
        for k in range(at + c.end() - 1, len(text)):
            depth += {"(": 1, ")": -1}.get(text[k], 0)
            if depth == 0:
                break
        end = statement_end(text, k + 1)
        e = re.match(r"\s*else\b", text[end + 1:])
        return statement_end(text, end + 1 + e.end()) if e else end
    depth = 0
    for k in range(at, len(text)):
        depth += {"(": 1, "[": 1, "{": 1, ")": -1, "]": -1, "}": -1}.get(text[k], 0)
        if text[k] == ";" and depth == 0:
            return k
    return len(text)


def statement_start(text: str, at: int) -> int:
    for k in range(at - 1, -1, -1):
        if text[k] in ";{}":
            return k + 1
    return 0


# ---- The owner's own names: bare member calls and fields inside member functions ----

KEYWORDS = {
    "alignas", "alignof", "and", "auto", "bool", "break", "case", "catch", "char", "class", "co_await", "co_return",
    "co_yield", "const", "constexpr", "consteval", "const_cast", "continue", "decltype", "default", "delete", "do",
    "double", "dynamic_cast", "else", "emit", "enum", "explicit", "extern", "false", "float", "for", "friend", "goto",
    "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not", "nullptr", "operator", "or",
    "private", "protected", "public", "register", "reinterpret_cast", "return", "short", "signed", "sizeof", "static",
    "static_assert", "static_cast", "struct", "switch", "template", "this", "throw", "true", "try", "typedef",
    "typeid", "typename", "union", "unsigned", "using", "virtual", "void", "volatile", "while", "override", "final",
    "Q_EMIT", "Q_SIGNALS", "Q_SLOTS", "signals", "slots",
}
CLASS_HEAD = re.compile(r"(?<!enum )\b(class|struct)\s+(?:[A-Z][A-Z0-9_]*_EXPORT\s+)?([A-Za-z_]\w*)\s*(?:final\s*)?(:[^;{}()]*)?\{")


def closing(code: str, open_: int) -> int:
    """The brace closing the one at `open_`."""
    depth = 0
    for k in range(open_, len(code)):
        if code[k] == "{":
            depth += 1
        elif code[k] == "}":
            depth -= 1
            if depth == 0:
                return k
    return len(code) - 1


def flat(text: str) -> str:
    """The contents of nested (), [] and {} blanked, the outer brackets kept: what stands at the top."""
    out, depth = [], 0
    for c in text:
        if c in "([{":
            out.append(c if depth == 0 else " ")
            depth += 1
        elif c in ")]}":
            depth = max(0, depth - 1)
            out.append(c if depth == 0 else " ")
        else:
            out.append(c if depth == 0 else " ")
    return "".join(out)


def class_declarations(code: str, start: int, end: int, access: str = "private"):
    """(access, declaration) of each member declaration of the class body code[start+1:end],
    inline bodies and nested classes left out."""
    body = code[start + 1:end]
    # Preprocessor lines and macro calls (Q_PROPERTY(...), Q_DISABLE_COPY(...)) declare no member.
    body = re.sub(r"(?m)^\s*#.*$", " ", body)
    body = re.sub(r"\b[A-Z][A-Z0-9_]*\s*\((?:[^()]|\([^()]*\))*\)", " ", body)
    sections = [(0, access)]
    for m in re.finditer(r"\b(public|protected|private|signals|slots|Q_SIGNALS|Q_SLOTS)\b(?:\s+(?:slots|Q_SLOTS))?\s*:(?!:)", body):
        sections.append((m.start(), "private" if m.group(1) == "private" else "public"))
    body = re.sub(r"\b(?:public|protected|private|signals|slots|Q_SIGNALS|Q_SLOTS)\b(?:\s+(?:slots|Q_SLOTS))?\s*:(?!:)",
                  lambda m: ";" + " " * (len(m.group(0)) - 1), body)
    decls, depth, first, k = [], 0, 0, 0

    def add(at, text):
        decls.append(([a for s, a in sections if s <= at][-1], text))

    while k < len(body):
        c = body[k]
        if c == "(" or c == "[":
            depth += 1
        elif c == ")" or c == "]":
            depth -= 1
        elif c == "{" and depth == 0:
            close = closing(body, k)
            head = body[first:k]
            if re.search(r"\)\s*(?:const|noexcept|override|final|&|->[^;{}]*)*\s*(?::[^{}]*)?$", flat(head)) or \
               re.search(r"\b(?:class|struct|union|enum|namespace)\b", head):
                add(first, head)  # a function defined in place, or a nested type: its body is not a member
                first = k = close + 1
                continue
            k = close  # a braced initializer: part of the declaration
        elif c == ";" and depth == 0:
            add(first, body[first:k])
            first = k + 1
        k += 1
    add(first, body[first:])
    return [(a, d.strip()) for a, d in decls if d.strip()]


def strip_angles(text: str) -> str:
    """Template arguments blanked (`QHash<QString, int>` reads as one word)."""
    out, depth = [], 0
    for c in text:
        if c == "<":
            depth += 1
        elif c == ">" and depth:
            depth -= 1
        elif depth == 0:
            out.append(c)
            continue
        out.append(" ")
    return "".join(out)


def declared_member(decl: str):
    """[(name, is_static, is_function)] of what a member declaration declares: nothing for a type, an
    alias, a friend, an operator or a destructor (the caller leaves out a constructor)."""
    decl = re.sub(r"\[\[[^\]]*\]\]", " ", decl)
    decl = re.sub(r"\b[A-Z][A-Z0-9_]{2,}\b", " ", decl).strip()  # export and deprecation macros
    while decl.startswith("template"):
        m = re.match(r"template\s*<", decl)
        if not m:
            return []
        depth, k = 0, m.end() - 1
        for k in range(m.end() - 1, len(decl)):
            depth += {"<": 1, ">": -1}.get(decl[k], 0)
            if depth == 0:
                break
        decl = decl[k + 1:].strip()
    words = decl.split()
    if not words or words[0] in ("using", "typedef", "friend", "enum", "class", "struct", "union", "static_assert",
                                 "namespace", "return") or re.search(r"\boperator\b", decl):
        return []
    is_static = bool(re.search(r"\bstatic\b", decl))
    top = strip_angles(flat(decl))
    paren = top.find("(")
    init = re.search(r"=|\{", top)
    if paren >= 0 and (not init or paren < init.start()):
        m = re.search(r"(~?)\s*([A-Za-z_]\w*)\s*$", top[:paren])
        if not m or m.group(1) or m.group(2) in KEYWORDS:
            return []
        return [(m.group(2), is_static, True)]
    found = []
    for k, part in enumerate((top[:init.start()] if init else top).split(",")):
        m = re.search(r"([A-Za-z_]\w*)\s*(?:\[\s*\w*\s*\])?\s*(?::\s*\d+)?\s*$", part)
        if m and m.group(1) not in KEYWORDS and (k > 0 or re.search(r"[\w>*&]\s*[*&]*\s*$", part[:m.start()])):
            found.append((m.group(1), is_static, False))
    return found


def learn_classes(code: str, classes=None):
    """Each class of `code` (already blanked) by name: its members, its static members, its bases."""
    classes = {} if classes is None else classes
    for m in CLASS_HEAD.finditer(code):
        open_ = m.end() - 1
        close = closing(code, open_)
        entry = classes.setdefault(m.group(2), {"members": {}, "private": set(), "statics": set(), "bases": set()})
        if m.group(3):
            for base in m.group(3)[1:].split(","):
                name = re.sub(r"<.*", "", base).split()
                if name:
                    entry["bases"].add(name[-1].split("::")[-1])
        for access, decl in class_declarations(code, open_, close, "private" if m.group(1) == "class" else "public"):
            for name, is_static, is_function in declared_member(decl):
                if name == m.group(2):
                    continue  # a constructor
                if is_static:
                    entry["statics"].add(name)
                    continue
                # A name that is also a field is used without a call.
                entry["members"][name] = entry["members"].get(name, True) and is_function
                if access == "private":
                    entry["private"].add(name)
    return classes


def members_of(classes, name: str, seen=None, inherited=False):
    """The names that mean `this` inside a member function of `name`, each with whether only its
    call counts (a method) rather than any mention (a field): its own and what its bases let it
    reach, none that is static (an overload that is static included)."""
    seen = set() if seen is None else seen
    if name in seen or name not in classes:
        return {}, set()
    seen.add(name)
    entry = classes[name]
    members = {n: f for n, f in entry["members"].items() if not (inherited and n in entry["private"])}
    statics = set(entry["statics"])
    for base in entry["bases"]:
        m, s = members_of(classes, base, seen, True)
        for n, f in m.items():
            members[n] = members.get(n, True) and f
        statics |= s
    return {n: f for n, f in members.items() if n not in statics}, statics

# Words before a name that make no declaration of it.
NOT_TYPES = KEYWORDS - {"auto", "bool", "char", "double", "float", "int", "long", "short", "signed", "unsigned",
                        "void", "const", "volatile", "typename"}
DECLARATION = re.compile(r"\b([A-Za-z_][\w:]*)(\s*<[^;{}()]*>)?(\s*[*&]+\s*|\s+)(?:const\s+)?([A-Za-z_]\w*)\s*(?=[=;{\[,():]|$)")


def declared_names(text: str):
    """Names a function text declares for itself: parameters, locals, bindings, lambda captures."""
    names = set()
    for m in DECLARATION.finditer(text):
        kind, gap = m.group(1), m.group(3)
        if kind.split("::")[-1] in NOT_TYPES or re.search(r"(\.|->)\s*$", text[max(0, m.start() - 3):m.start()]):
            continue
        if gap.strip() and gap[0].isspace() and gap[-1].isspace():
            continue  # `a * b`, `a && b`: arithmetic, not a pointer or a reference
        if text[m.end():m.end() + 2] == "::":
            continue
        names.add(m.group(4))
    for m in re.finditer(r"\bauto\s*&{0,2}\s*\[([^\]]*)\]", text):
        names |= set(re.findall(r"\w+", m.group(1)))
    for m in re.finditer(r"\[([^\[\]]*)\]\s*(?=\(|\{|mutable\b)", text):
        names |= {re.match(r"[&*\s]*(\w*)", part).group(1) for part in m.group(1).split(",")} - {""}
    return names


def class_ranges(code: str):
    """(open, close, name) of each class body of the file."""
    return [(m.end() - 1, closing(code, m.end() - 1), m.group(2)) for m in CLASS_HEAD.finditer(code)]


def capture_of(code: str, start: int):
    """The capture list of the lambda whose body opens at `start`, or None for a function."""
    before = code[:start].rstrip()
    m = re.search(r"\)\s*((?:const|noexcept|mutable|&)\s*)*(->\s*[\w:<>,\s\*&]+?)?\s*$", before)
    if m and matching_open(code, m.start()) >= 0:
        before = code[:matching_open(code, m.start())].rstrip()
    if not before.endswith("]"):
        return None
    depth = 0
    for k in range(len(before) - 1, -1, -1):
        depth += {"]": 1, "[": -1}.get(before[k], 0)
        if depth == 0:
            return before[k + 1:-1]
    return None


def captures_this(capture: str) -> bool:
    return any(part.strip() in ("this", "=", "&", "*this") for part in capture.split(","))


def owner_class(code: str, body, ranges, classes):
    """The class whose member function `body` is (None for a free or static function), and the
    function's head (its name and parameters)."""
    start = body[0]
    head = code[max(code.rfind(";", 0, start), code.rfind("}", 0, start), code.rfind("{", 0, start)) + 1:start]
    m = re.search(r"(\w+)\s*(?:<[^<>;{}()]*>)?\s*::\s*(~?\w+)\s*\(", head)
    if m:
        name, method = m.group(1), m.group(2)
    else:
        inside = [r for r in ranges if r[0] < start < r[1]]
        if not inside:
            return None, head
        name = max(inside)[2]
        named = re.search(r"(~?\w+)\s*\(", head)
        method = named.group(1) if named else ""
        if re.search(r"\bstatic\b", head):
            return None, head
    if name not in classes or (method in classes[name]["statics"] and method not in classes[name]["members"]):
        return None, head
    return name, head


def member_uses(code: str, body, text: str, all_bodies, ranges, classes):
    """(position in text, name) of each bare use of the owner's own names in `text`, the direct
    text of `body`, when it is a member function or a lambda of one that captures `this`; and of
    each capture, made in `text`, of a lambda whose body uses them bare."""
    capture = capture_of(code, body[0])
    outer = [b for b in all_bodies if b[0] < body[0] and body[1] < b[1] and capture_of(code, b[0]) is None]
    if capture is None:
        owner, head = owner_class(code, body, ranges, classes)
        scope = head
    else:
        if not outer or not captures_this(capture):
            return []
        owner, head = owner_class(code, max(outer), ranges, classes)
        scope = head + code[max(outer)[0]:max(outer)[1]]
    if owner is None:
        return []
    members, _ = members_of(classes, owner)
    local = declared_names(scope + code[body[0]:body[1] + 1] + "[" + (capture or "") + "]{")
    uses = []

    def bare(t: str):
        for m in re.finditer(r"\b[A-Za-z_]\w*\b", t):
            word = m.group(0)
            if word not in members or word in local:
                continue
            if re.search(r"(\.|->|::|~)\s*$", t[max(0, m.start() - 3):m.start()]) or re.match(r"\s*::", t[m.end():]):
                continue
            if members[word] and not re.match(r"\s*(?:<[^;{}()]*>\s*)?\(", t[m.end():]):
                continue  # a method named, not called
            yield m.start(), word

    uses += list(bare(text))
    # A lambda made here that takes `this` with a default capture and uses the owner bare.
    for inner in all_bodies:
        if not (body[0] < inner[0] and inner[1] < body[1]) or any(body[0] < b[0] < inner[0] and inner[1] < b[1]
                                                                  for b in all_bodies):
            continue
        cap = capture_of(code, inner[0])
        if cap is None or not any(part.strip() in ("=", "&") for part in cap.split(",")):
            continue
        at = code.rfind("[", body[0], inner[0])
        shadow = local | declared_names(code[at:inner[1] + 1])
        if any(word not in shadow for _, word in bare(code[inner[0]:inner[1] + 1])):
            uses.append((at - body[0], "this"))
    return uses


def learn(sources):
    """The classes of every source text given."""
    classes = {}
    for source in sources:
        learn_classes(blank(source), classes)
    return classes


def qt_include_dirs():
    """Where Qt's own headers are: $MELVORA_QT_INCLUDE, else the system's Qt 6 folder."""
    given = os.environ.get("MELVORA_QT_INCLUDE")
    found = [given] if given else sorted(glob.glob("/usr/include/*/qt6")) + ["/usr/include/qt6"]
    return [d for d in found if os.path.isdir(d)]


def learn_qt_bases(classes, include_dirs):
    """Adds the Qt classes the known ones derive from (QWidget's update(), close(), ...), read from
    their headers (QtWidgets/qwidget.h for QWidget), and theirs in turn."""
    pending = {b for entry in classes.values() for b in entry["bases"] if re.fullmatch(r"Q[A-Z]\w*", b)} - set(classes)
    tried = set()
    while pending:
        base = pending.pop()
        tried.add(base)
        for folder in include_dirs:
            headers = sorted(glob.glob(os.path.join(folder, "Qt*", base.lower() + ".h")))
            if headers:
                with open(headers[0], encoding="utf-8", errors="replace") as f:
                    learn_classes(blank(f.read()), classes)
                break
        if base in classes:
            pending |= {b for b in classes[base]["bases"] if re.fullmatch(r"Q[A-Z]\w*", b)} - set(classes) - tried
    return classes


def findings(path: str, source: str, classes=None, bare=True):
    """Uses of an owner after a wait that no guard covers. `classes` are what is known of the
    project's classes (learn()); without it, what the file itself declares. `bare`: whether the
    owner's members named bare count."""
    code = blank(source)
    all_bodies = bodies(code)
    classes = learn_classes(code) if classes is None else classes
    ranges = class_ranges(code)
    out = []
    for body in all_bodies:
        text = direct(code, body, all_bodies)
        if not re.search(r"\bco_(await|return|yield)\b", text):
            continue
        watched = {}  # guard name -> the names it watches
        for decl in list(GUARD_DECL.finditer(text)) + list(GUARD_WATCH.finditer(text)):
            watched.setdefault(decl.group(1), set()).update(re.findall(r"\w+", decl.group(2)))
        watched = {name: owners for name, owners in watched.items() if re.search(r"\bAwaitGuard\s+%s\b" % name, text)}
        waits = []  # (where the wait happens, statement start, keyword, ...) per co_await
        passes = loops(text)
        for m in re.finditer(r"\bco_await\b", text):
            if re.search(r"\bco_return\s*$", text[:m.start()]):
                continue  # `co_return co_await ...`: nothing of this body runs after that wait
            # The loops this wait comes round in: those it does not leave from its own block.
            leaving = returning_block_end(text, m.start(), ("co_return", "throw", "break", "return"))
            round_ = [(ls, le) for ls, le in passes if ls <= m.start() <= le and (leaving is None or leaving > le)]
            waits.append((resume_point(text, m.end()), statement_start(text, m.start()), m.start(),
                          returning_block_end(text, m.start()), other_branches(text, m.start()), round_))
        if not waits:
            continue
        # Where a guard is asked; making it is no asking.
        asked = {name: [g.start() for g in re.finditer(r"\b%s\b" % name, text)
                        if not re.search(r"\bAwaitGuard\s*$", text[:g.start()])] for name in watched}
        # A handle the coroutine holds a share of (a std::shared_ptr local or parameter) cannot go.
        head = code[max(code.rfind(";", 0, body[0]), code.rfind("}", 0, body[0])) + 1:body[0]]
        held = set(re.findall(r"\b(?:std::shared_ptr|QSharedPointer)\s*<[^;{}()]*?>\s*&?\s*(\w+)", head + text))
        held |= set(re.findall(r"\b(\w+)\s*=\s*std::make_shared\b", text))
        # A coroutine that keeps a share of itself (`auto self = shared_from_this();`) keeps `this`.
        if re.search(r"\b(?:auto|std::shared_ptr\s*<[^;{}()]*?>)\s+\w+\s*=\s*(?:this\s*->\s*)?shared_from_this\s*\(\s*\)", text):
            held.add("this")
        uses = {u.start(): (re.match(r"\w+", u.group(0)).group(0), u.group(0).strip(), False) for u in USE.finditer(text)}
        handles = {m.group(1) or m.group(2) for m in CLIENT_REF.finditer(text)}
        handles |= {m.group(1) for m in HANDLE.finditer(head + text)} - held
        for ref in handles:
            for u in re.finditer(r"\b%s\b" % ref, text):
                before = text[max(0, u.start() - 60):u.start()]
                if re.search(r"(?:\b(?:SupabaseClient|AppServices)\s*(?:\*\s*(?:const\b\s*)?|&\s*)|\bauto\s*&\s*|::\s*)$", before) \
                        or re.match(r"\s*(?:=(?!=)|::)", text[u.end():]):
                    continue  # its declaration, a take of it, or a name of another scope
                uses.setdefault(u.start(), (ref, u.group(0), False))
        fields = set(SERVICES_FIELD.findall(code))
        for field in fields:
            for u in re.finditer(r"\b(\w+)\s*(?:->|\.)\s*%s\b(?!\s*\()" % field, text):
                if u.group(1) != "this":
                    uses.setdefault(u.start(), (field, " ".join(u.group(0).split()), False))
        for pos, word in member_uses(code, body, text, all_bodies, ranges, classes) if bare else []:
            uses[pos] = (word, uses[pos][1] if pos in uses else word, True)
        for pos, (word, shown, member) in sorted(uses.items()):
            # Each way a wait reaches this use, as the stretches between them where a guard asked
            # covers it: after the last wait it follows (or whose result it receives), and round
            # each loop whose wait comes after it in a pass.
            last = None
            paths = []
            for resumed, stmt, kw, leaves, elsewhere, round_ in waits:
                paths += [[(resumed, le + 1), (ls, pos)] for ls, le in round_ if ls <= pos < resumed]
                if leaves is not None and pos > leaves or any(s <= pos <= e for s, e in elsewhere):
                    continue
                if resumed <= pos:
                    last = resumed
                elif stmt <= pos < kw and re.fullmatch(r"[\w\s.\->\[\]*]*=\s*", text[pos:kw]):
                    last = kw  # the target of an assignment from the wait
            if last is not None:
                paths.append([(last, pos)])
            if not paths:
                continue
            if word not in fields and re.search(r"(\.|->)\s*$", text[max(0, pos - 3):pos]):
                continue  # a member of another object (`other.m_x`, `self->m_x`): that object is the use
            if word in held:
                continue
            taken = []
            if not member and not word.startswith("m_") and word not in ("this", "self") and word not in fields:
                taken = [d.start() for d in re.finditer(r"\b%s\s*=(?!=)" % word, text)]
            if word == "self" and text.rfind("[", 0, pos) > text.rfind("]", 0, pos):
                continue  # a lambda's capture copies the QPointer; the lambda asks it when it runs
            needs = {"this"} if member or word == "this" or word.startswith("m_") else {word}
            if re.fullmatch(r"(m_)?(db|client)", word) and re.match(r"\s*->", text[pos + len(word):]) and \
                    (member or word.startswith("m_")):
                needs.add(word)  # the client itself may have gone while its owner lives on
            if needs <= held:
                continue
            guards = [name for name, owners in watched.items()
                      if all(any(n.lower() in o.lower() for o in owners) for n in needs)]

            def covered(stretches):
                return any(s <= g < e for s, e in stretches for g in taken) or \
                    any(s <= g < e for s, e in stretches for name in guards for g in asked[name])

            if all(covered(p) for p in paths):
                continue
            line = source.count("\n", 0, body[0] + pos) + 1
            out.append(f"{path}:{line}: '{shown}' used after a co_await without an AwaitGuard "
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
    texts = {}
    for full in source_files(root, CLASSES):
        with open(full, encoding="utf-8") as f:
            texts[full] = f.read()
    classes = learn_qt_bases(learn(texts.values()), qt_include_dirs())
    results = []
    for full in source_files(root, CHECKED):
        if os.path.relpath(full, root) in CHECKED_PENDING:
            continue
        path = os.path.relpath(full, root)
        results += findings(path, texts[full], classes, path not in BARE_PENDING)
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
