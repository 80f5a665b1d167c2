#!/usr/bin/env python3
"""Finds code that GCC 12 compiles and clang 14 refuses, without compiling anything.

CI builds with GCC only (a second, clang build does not fit its time), so what only clang refuses
would go unnoticed until someone runs `make test COMPILER=clang` or `make fuzz`. This check reads the
sources in about a second and names each place of the two kinds that broke the clang build before:

1. A plain struct (an aggregate: no constructor of its own) made with parentheses, `Size(w, h)`:
   C++20 allows it, GCC 12 takes it, clang 14 does not implement it. Write `Size{w, h}`.
2. A statement that makes an object of a class with parentheses and calls it at once,
   `Handler(kind)(page, record);`: clang 14 reads it as the declaration of a function named by the
   argument and refuses it. Write `Handler{kind}(page, record);`.

usage: check-compiler-portability.py [ROOT]   (default: the checkout holding this script)
Exit status 0 when nothing is found, 1 with one line per place otherwise ("path:line: ...").
"""
import os
import re
import sys

FOLDERS = ("os", "src", "tools", "tests", "fuzz", "bench")
EXTENSIONS = (".h", ".hpp", ".cpp", ".cc", ".inc")

TYPE_START = re.compile(r"\b(struct|class)\s+(?:\[\[[^\]]*\]\]\s*)?([A-Za-z_]\w*)\s*(?:final\s*)?(?::[^;{()]*)?\{")


def strip_comments_and_strings(text):
    """The text with comments, string and character literals blanked (newlines kept, so lines stay)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(\s]{0,16})\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i)
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append('""' + "\n" * text.count("\n", i, j))
            i = j
        elif c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum():  # digit separator 1'000
                out.append(c)
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def matching(text, open_at, opening="{", closing="}"):
    """Index just past the bracket that closes the one at open_at."""
    depth = 0
    for i in range(open_at, len(text)):
        if text[i] == opening:
            depth += 1
        elif text[i] == closing:
            depth -= 1
            if depth == 0:
                return i + 1
    return len(text)


def top_level_commas(args):
    depth = 0
    count = 0
    for c in args:
        if c in "([{<":
            depth += 1
        elif c in ")]}>":
            depth -= 1
        elif c == "," and depth == 0:
            count += 1
    return count


def sources(root):
    for folder in FOLDERS:
        for base, dirs, files in os.walk(os.path.join(root, folder)):
            dirs[:] = sorted(d for d in dirs if d != "fixtures")  # test inputs, some wrong on purpose
            for name in sorted(files):
                if name.endswith(EXTENSIONS):
                    yield os.path.join(base, name)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    texts = {}
    for path in sources(root):
        with open(path, encoding="utf-8", errors="replace") as f:
            texts[path] = strip_comments_and_strings(f.read())

    # Every class name, and the structs that have no constructor anywhere they are defined.
    classes, with_constructor, structs = set(), set(), set()
    for text in texts.values():
        for m in TYPE_START.finditer(text):
            kind, name = m.group(1), m.group(2)
            classes.add(name)
            body = text[m.end() - 1:matching(text, m.end() - 1)]
            if re.search(r"(^|[^\w~.>:])" + re.escape(name) + r"\s*\(", body[1:]) or re.search(r"\busing\s+[\w:]+::" + re.escape(name) + r"\s*;", body):
                with_constructor.add(name)
            elif kind == "struct":
                structs.add(name)
    # A name that is also an alias somewhere (`using Entry = std::variant<...>`) may be that type.
    aliases = set()
    for text in texts.values():
        aliases.update(re.findall(r"\busing\s+([A-Za-z_]\w*)\s*=", text))
        aliases.update(re.findall(r"\btypedef\b[^;]*?\b([A-Za-z_]\w*)\s*;", text))
    aggregates = structs - with_constructor - aliases

    problems = []
    made = re.compile(r"(?<![\w.>~])((?:[A-Za-z_]\w*::)*)([A-Za-z_]\w*)\s*\(")
    for path, text in texts.items():
        rel = os.path.relpath(path, root)
        for m in made.finditer(text):
            name = m.group(2)
            if name not in aggregates:
                continue
            before = text[max(0, m.start() - 40):m.start()]
            if re.search(r"(struct|class|enum|operator|#define)\s*$", before):
                continue
            close = matching(text, m.end() - 1, "(", ")")
            args = text[m.end():close - 1]
            if not args.strip() or top_level_commas(args) == 0:
                continue  # Name() and Name(other) are fine with both compilers
            line = text.count("\n", 0, m.start()) + 1
            problems.append(f"{rel}:{line}: {m.group(1)}{name}(...) makes a plain struct with parentheses, "
                            f"which clang 14 refuses: write {m.group(1)}{name}{{...}}")
        # A class made with parentheses and called in the same statement.
        for m in re.finditer(r"(?:^|[;{}]|\)[ \t]+)[ \t]*((?:[A-Za-z_]\w*::)*)([A-Z]\w*)\(", text, re.M):
            name = m.group(2)
            if name not in classes:
                continue
            close = matching(text, m.end() - 1, "(", ")")
            if close < len(text) and text[close] == "(":
                line = text.count("\n", 0, m.start(2)) + 1
                problems.append(f"{rel}:{line}: {m.group(1)}{name}(...)(...) at the start of a statement is a "
                                f"declaration to clang 14: write {m.group(1)}{name}{{...}}(...)")
    def place(p):
        path, line, _ = p.split(":", 2)
        return path, int(line), p
    for p in sorted(set(problems), key=place):
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
