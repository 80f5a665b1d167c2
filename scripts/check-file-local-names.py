#!/usr/bin/env python3
"""Finds file-local names that two source files of one target both define, without compiling anything.

The unity build (COURIER_UNITY, on by default) compiles a target's files in batches of sixteen, each
batch one translation unit. A name that a file keeps to itself (anything in an anonymous namespace, a
`static` or `const`/`constexpr` object or a `static` function at namespace scope, a type or an alias
defined in a .cpp, a macro it defines and leaves defined) then meets the other files of its batch: two
files of one target with the same such name fail to build ("redefinition", "ambiguous") as soon as a
file added or removed before them puts the two in one batch, or, where one of the two sits in an inner
namespace, the other file may silently use it. This check reads every target's sources and names each
such pair, whatever the batches are today.

A pair clashes when both are in the same namespace, or one's namespace encloses the other's (an
anonymous namespace counts as the namespace it sits in). Members of classes and names inside
functions are never file-local in this sense and are not read.

usage: check-file-local-names.py TARGET_SOURCES [ROOT]
  TARGET_SOURCES: one line per target, tab-separated: the target's name, its source folder, then its
  sources (absolute or relative to the folder); the build writes it as <build>/target-sources.txt.
  A relative source folder is taken from the list's own folder. ROOT (default: the checkout holding
  this script) is where the printed paths start.
Exit status 0 when nothing is found, 1 with one line per pair otherwise.
"""
import bisect
import os
import re
import sys

# Sources of one language share batches; a C file never meets a C++ file.
LANGUAGES = {".cpp": "C++", ".cc": "C++", ".cxx": "C++", ".c": "C"}

TOKEN = re.compile(r"[A-Za-z_]\w*|\d[\w.']*|::|->|\.\.\.|\"\"|''|\S")
IDENT = re.compile(r"[A-Za-z_]\w*$")
CLASS_KEYS = ("class", "struct", "union", "enum")
KEYWORDS = {
    "alignas", "auto", "bool", "char", "class", "const", "consteval", "constexpr", "constinit", "decltype",
    "double", "enum", "explicit", "extern", "final", "float", "friend", "inline", "int", "long", "mutable",
    "noexcept", "operator", "override", "return", "short", "signed", "sizeof", "static", "struct",
    "template", "thread_local", "typename", "union", "unsigned", "using", "virtual", "void", "volatile",
}
# GoogleTest's and GoogleMock's macros that define a name at namespace scope: the first argument.
NAMING_MACROS = re.compile(r"(MATCHER|ACTION)(_P\d*)?$")
TEST_MACROS = {"TEST", "TEST_F", "TEST_P", "TYPED_TEST", "TYPED_TEST_P"}
MACRO_LIKE = re.compile(r"[A-Z][A-Z0-9_]+$")


NOISE = re.compile(r"""(?P<keep>\b\d[\w.']*)"""  # a number, with its digit separators (1'000)
                   r"|//[^\n]*"
                   r"|/\*.*?\*/"
                   r'|\b(?:u8|u|U|L)?R"(?P<delim>[^(\s"]{0,16})\(.*?\)(?P=delim)"'
                   r'|"(?:\\.|[^"\\\n])*"'
                   r"|'(?:\\.|[^'\\\n])*'", re.S)


def strip_comments_and_strings(text):
    """The text with comments blanked and string and character literals emptied, lines kept."""
    def blank(m):
        if m.group("keep"):
            return m.group()
        kept = "\n" * m.group().count("\n")
        first = m.group()[0]
        if first == "/":
            return " " + kept
        return ('""' if first in "R\"" else "''") + kept
    return NOISE.sub(blank, text)


def preprocess(text):
    """Blanks preprocessor lines (and #if 0 blocks); returns the text and the macros left defined."""
    lines = text.split("\n")
    defined = {}
    skipping = 0
    i = 0
    while i < len(lines):
        line = lines[i]
        stripped = line.lstrip()
        if skipping:
            if re.match(r"#\s*(if|ifdef|ifndef)\b", stripped):
                skipping += 1
            elif re.match(r"#\s*endif\b", stripped):
                skipping -= 1
            elif skipping == 1 and re.match(r"#\s*(else|elif)\b", stripped):
                skipping = 0
            lines[i] = ""
            i += 1
            continue
        if stripped.startswith("#"):
            start = i
            m = re.match(r"#\s*define\s+([A-Za-z_]\w*)", stripped)
            if m:
                defined[m.group(1)] = start + 1
            m = re.match(r"#\s*undef\s+([A-Za-z_]\w*)", stripped)
            if m:
                defined.pop(m.group(1), None)
            if re.match(r"#\s*if\s+0\b", stripped):
                skipping = 1
            while lines[i].rstrip().endswith("\\") and i + 1 < len(lines):
                lines[i] = ""
                i += 1
            lines[i] = ""
        i += 1
    return "\n".join(lines), defined


def tokenize(text):
    """The tokens and where each starts."""
    tokens, offsets = [], []
    for m in TOKEN.finditer(text):
        tokens.append(m.group())
        offsets.append(m.start())
    return tokens, offsets


def close_of(tokens, i, opening, closing):
    """Index of the token that closes the bracket at i."""
    depth = 0
    for j in range(i, len(tokens)):
        if tokens[j] == opening:
            depth += 1
        elif tokens[j] == closing:
            depth -= 1
            if depth == 0:
                return j
    return len(tokens) - 1


def without_template_heads_and_attributes(stmt):
    """The statement's tokens without `template <...>` heads, `[[...]]` and `__attribute__((...))`."""
    words = [t for t, _ in stmt]
    out = []
    i = 0
    while i < len(stmt):
        t = words[i]
        following = words[i + 1] if i + 1 < len(words) else ""
        if t == "template" and following == "<":
            i = close_of(words, i + 1, "<", ">") + 1
        elif t == "[" and following == "[":
            i = close_of(words, i, "[", "]") + 1
        elif t in ("__attribute__", "alignas", "__declspec") and following == "(":
            i = close_of(words, i + 1, "(", ")") + 1
        else:
            out.append(stmt[i])
            i += 1
    return out


def declared_name(stmt):
    """The name a declaration (already without template heads) declares, with its line, or None.

    The name is the last identifier before the first of `=`, `(`, `[`, `{`, `,`, `:` or the end, at
    bracket depth 0 (angle brackets counted: before an initializer they are template arguments). A
    qualified name (`Type::member`) defines what is declared elsewhere and is not returned."""
    depth = 0
    last = None
    for k, (t, line) in enumerate(stmt):
        if t == "operator":
            return None
        if depth == 0 and t in ("=", "(", "[", "{", "{}", ",", ":", ";"):
            break
        if t in ("<", "(", "[", "{"):
            depth += 1
        elif t in (">", ")", "]", "}"):
            depth -= 1
        elif depth == 0 and IDENT.match(t) and t not in KEYWORDS:
            qualified = k > 0 and stmt[k - 1][0] == "::"
            last = None if qualified else (t, line)
    return last


def enumerators(body):
    """Names of an enum's enumerators (the tokens between its braces)."""
    names = []
    depth = 0
    expect = True
    for t, line in body:
        if t in ("(", "[", "{", "<"):
            depth += 1
        elif t in (")", "]", "}", ">"):
            depth -= 1
        elif depth == 0 and t == ",":
            expect = True
        elif expect and depth == 0 and IDENT.match(t):
            names.append((t, line))
            expect = False
    return names


class FileDefinitions:
    """The file-local names one source file defines: (name, namespace path, line, kind)."""

    def __init__(self, path):
        with open(path, encoding="utf-8", errors="replace") as f:
            text = strip_comments_and_strings(f.read())
        text, macros = preprocess(text)
        self.tokens, self.lines = tokenize(text)  # lines: each token's offset, made a line when named
        self.newlines = [m.start() for m in re.finditer("\n", text)]
        self.names = [(name, (), line, "macro") for name, line in macros.items()]
        self.scopes = []  # ("ns", [names]) for a named namespace, ("anon",), ("link",) for extern "C"
        self.unbalanced = False  # braces that did not pair as this reading saw them
        self.parse()

    def path(self):
        return tuple(part for scope in self.scopes if scope[0] == "ns" for part in scope[1])

    def local(self):
        return any(scope[0] == "anon" for scope in self.scopes)

    def add(self, name_offset, kind):
        if name_offset:
            line = bisect.bisect_left(self.newlines, name_offset[1]) + 1
            self.names.append((name_offset[0], self.path(), line, kind))

    def parse(self):
        tokens, lines = self.tokens, self.lines
        stmt = []  # (token, offset) of the declaration read so far
        open_parens = 0  # of that declaration
        i = 0
        n = len(tokens)
        while i < n:
            t = tokens[i]
            if open_parens and t == "{":
                # Braces inside parentheses: a default argument `= {}`, a lambda.
                i = close_of(tokens, i, "{", "}") + 1
                stmt.append(("{}", lines[i - 1]))
                continue
            if t in ("(", "["):
                open_parens += 1
            elif t in (")", "]"):
                open_parens -= 1
            if t == "}":
                if not self.scopes:
                    self.unbalanced = True
                    return
                self.scopes.pop()
                stmt = []
                i += 1
            elif t == ";":
                self.declaration(stmt)
                stmt = []
                i += 1
            elif not stmt and MACRO_LIKE.match(t) and i + 1 < n and tokens[i + 1] == "(":
                # A macro used at namespace scope: TEST_F(A, B) { ... }, OS_RECORD_DEFINE(...);
                close = close_of(tokens, i + 1, "(", ")")
                args = [(tokens[k], lines[k]) for k in range(i + 2, close)]
                self.macro(t, args)
                open_parens = 0
                i = close + 1
                if i < n and tokens[i] == "{":
                    i = close_of(tokens, i, "{", "}") + 1
                elif i < n and tokens[i] == ";":
                    i += 1
            elif t == "{":
                i = self.brace(stmt, i)
                stmt = [] if i < 0 else stmt
                i = abs(i)
            else:
                stmt.append((t, lines[i]))
                i += 1
            if not stmt:
                open_parens = 0
        if self.scopes:
            self.unbalanced = True

    def macro(self, name, args):
        first = args[0] if args and IDENT.match(args[0][0]) else None
        if NAMING_MACROS.match(name):
            self.add(first, "matcher")
        elif name in TEST_MACROS and len(args) >= 3 and IDENT.match(args[2][0]):
            self.add((f"{args[0][0]}_{args[2][0]}_Test", args[0][1]), "test")

    def brace(self, stmt, i):
        """Handles a `{` at namespace scope. Returns the index to go on from: negative (and the
        statement ended) when the brace ended it, positive when the statement goes on after it."""
        tokens, lines = self.tokens, self.lines
        words = [t for t, _ in stmt]
        if words[:1] == ["inline"]:
            words = words[1:]
        if words[:1] == ["namespace"]:
            names = [w for w in words[1:] if IDENT.match(w) and w != "inline"]
            self.scopes.append(("ns", names) if names else ("anon",))
            return -(i + 1)
        if words in (["extern", '""'], ["extern", "\"\""]):
            self.scopes.append(("link",))
            return -(i + 1)
        close = close_of(tokens, i, "{", "}")
        head = without_template_heads_and_attributes(stmt)
        hwords = [t for t, _ in head]
        if hwords[:1] == ["typedef"]:
            hwords, head = hwords[1:], head[1:]
        key = next((k for k, w in enumerate(hwords) if w in CLASS_KEYS), None)
        if key is not None and all(w in ("static", "const", "constexpr", "inline") for w in hwords[:key]):
            # A type's definition: class-key [class] [Name] [final] [: bases] {
            rest = head[key + 1:]
            scoped = hwords[key] == "enum" and rest and rest[0][0] in ("class", "struct")
            if scoped:
                rest = rest[1:]
            name = rest[0] if rest and IDENT.match(rest[0][0]) else None
            after = [t for t, _ in rest[1 if name else 0:]]
            if after[:1] == ["final"]:
                after = after[1:]
            if not after or (after[0] == ":"):
                if name and after[:1] != ["::"]:
                    self.add(name, "type")
                if hwords[key] == "enum" and not scoped:
                    for e in enumerators(zip(tokens[i + 1:close], lines[i + 1:close])):
                        self.add(e, "enumerator")
                # What follows the body declares objects of the type: `} kRows[] = {...};`
                stmt[:] = [("{}", lines[i])]
                return close + 1
        depth = 0
        for t, _ in head:
            if t in ("(", "[", "<"):
                depth += 1
            elif t in (")", "]", ">"):
                depth -= 1
            elif t == "=" and depth == 0:
                # An initializer's braces: the declaration ends at its `;`.
                stmt.append(("{}", lines[i]))
                return close + 1
        # A function's body, or an object initialized with braces.
        is_function = False
        depth = 0
        for t, _ in head:
            if t == "operator":
                is_function = True
                break
            if t == "(" and depth == 0:
                is_function = True
                break
            if t in ("(", "[", "<"):
                depth += 1
            elif t in (")", "]", ">"):
                depth -= 1
        if is_function:
            self.declaration(stmt)
            return -(close + 1)
        stmt.append(("{}", lines[i]))
        return close + 1

    def declaration(self, stmt):
        head = without_template_heads_and_attributes(stmt)
        words = [t for t, _ in head]
        if not words or words[0] in ("static_assert", "friend", "template") or "extern" in words:
            return
        if words[0] == "using":
            if len(words) > 2 and IDENT.match(words[1]) and words[2] == "=":
                aliased = "".join(words[3:]).lstrip(":")
                # `using Name = other::Name;` is the using-declaration written as an alias.
                same = aliased.endswith("::" + words[1]) and re.fullmatch(r"[\w:]+", aliased)
                # Two aliases of one type may both stand in one namespace; of two types they may not.
                self.add(head[1], "using " + aliased if same else "alias " + aliased)
            elif len(words) > 2 and words[1] != "namespace" and IDENT.match(words[-1]) and words[-2] == "::":
                # `using other::name;` brings the name in: beside a file-local one of another file it
                # clashes; beside the same using-declaration it does not.
                self.add(head[-1], "using " + "".join(words[1:]).lstrip(":"))
            return
        if words[0] == "typedef":
            if "(" in words and "*" in words:  # typedef void (*Name)(...);
                k = words.index("*")
                if k + 1 < len(words) and IDENT.match(words[k + 1]):
                    self.add(head[k + 1], "alias " + "".join(words[1:k + 1] + words[k + 2:]))
                return
            idents = [(t, line) for t, line in head if IDENT.match(t) and t not in KEYWORDS]
            if idents and words[-1] == idents[-1][0]:
                self.add(idents[-1], "alias " + "".join(words[1:-1]))
            return
        if words[0] == "{}":
            # The objects after a type's body.
            rest = head[words.index("{}") + 1:]
            if rest:
                self.add(declared_name(rest), "object")
            return
        if words[0] in CLASS_KEYS and len(words) <= 3:
            return  # a type declared, not defined
        name = declared_name(head)
        if not name:
            return
        k = words.index(name[0]) if name[0] in words else 0
        specifiers = set(words[:k])
        is_function = k + 1 < len(words) and words[k + 1] == "(" and "=" not in words[:k + 1]
        if self.local() or "static" in specifiers:
            self.add(name, "function" if is_function else "object")
        elif not is_function and specifiers & {"const", "constexpr"} and "inline" not in specifiers:
            self.add(name, "object")


def read_targets(listing):
    base = os.path.dirname(os.path.abspath(listing))
    targets = []
    with open(listing, encoding="utf-8") as f:
        for row in f:
            fields = row.rstrip("\n").split("\t")
            if len(fields) < 3:
                continue
            name, folder, sources = fields[0], fields[1], fields[2:]
            folder = os.path.join(base, folder)
            paths = sorted({os.path.normpath(os.path.join(folder, s)) for s in sources if s})
            targets.append((name, paths))
    return targets


def encloses(a, b):
    """Whether one of two namespace paths is the other or encloses it."""
    short, long_ = (a, b) if len(a) <= len(b) else (b, a)
    return long_[:len(short)] == short


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip().split("\n\n")[-1], file=sys.stderr)
        return 2
    root = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parsed = {}
    problems = set()
    for target, paths in read_targets(sys.argv[1]):
        groups = {}
        for path in paths:
            language = LANGUAGES.get(os.path.splitext(path)[1])
            if language and os.path.isfile(path) and f"{os.sep}CMakeFiles{os.sep}" not in path:
                groups.setdefault(language, []).append(path)
        for files in groups.values():
            if len(files) < 2:
                continue
            by_name = {}
            for path in files:
                if path not in parsed:
                    definitions = FileDefinitions(path)
                    parsed[path] = definitions.names
                    if definitions.unbalanced:
                        problems.add(f"{os.path.relpath(path, root)}: its braces do not pair up as this check reads "
                                     f"them (a brace in an #if branch?), so its names were not all read")
                seen = set()
                for name, ns, line, kind in parsed[path]:
                    if (name, ns) not in seen:
                        seen.add((name, ns))
                        by_name.setdefault(name, []).append((path, ns, line, kind))
            for name, places in by_name.items():
                for a in range(len(places)):
                    for b in range(a + 1, len(places)):
                        (pa, na, la, ka), (pb, nb, lb, kb) = places[a], places[b]
                        same_entity = ka == kb and ka.startswith(("using ", "alias "))
                        if pa != pb and encloses(na, nb) and not same_entity:
                            first, second = sorted([(os.path.relpath(pa, root), la), (os.path.relpath(pb, root), lb)])
                            scope = "::".join(na if len(na) >= len(nb) else nb)
                            shown = f"{scope}::{name}" if scope else name
                            problems.add(f"{target}: {shown} is file-local in both {first[0]}:{first[1]} and "
                                         f"{second[0]}:{second[1]}; give one of them a word of its file, "
                                         f"or share it from a header")
    for p in sorted(problems):
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
