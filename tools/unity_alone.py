#!/usr/bin/env python3
"""Which sources of one program must be compiled on their own when the rest
are compiled together, several to a unit.

Sources compiled in one unit share one unnamed namespace and one global
scope: a name one of them declares there would be found, silently, by
another that means something else by it (a constant it takes from a
namespace it uses, an overload of its own helper). A source joins the
shared units only when no name it declares outside classes and functions is
mentioned by a source already in them, and none of theirs by it (the sources
with the fewest such clashes first); the others, and the shared fixtures
(sources not named *_test.cpp), are printed, one per line, to be compiled
alone.

With --library the sources are a library's: each defines what its header
declares, for the others to call, so a name with external linkage is the
same entity in every unit and joins nothing. What may clash is a source's
own: names in an unnamed namespace, declared static, const or constexpr,
and the types and aliases it declares; and a source that defines a macro
(it would reach the sources after it) is compiled alone.

The sources that may share units are then dealt into units of at most
<size> sources, each free of clashes within itself (a source goes into the
first unit it clashes with nothing in), so that a source that clashes with
some others still shares a unit with the rest. Printed, one per line:
"<unit> <source>" for a source of a shared unit (units numbered from 1),
"- <source>" for one compiled alone (a unit it would be alone in too).

usage: unity_alone.py [--library] <size> <source>...
"""

import re
import sys

TOKEN = re.compile(
    r'//[^\n]*|/\*.*?\*/|R"(?P<delim>[^(]*)\(.*?\)(?P=delim)"|"(?:\\.|[^"\\\n])*"|'
    r"'(?:\\.|[^'\\\n])*'|[A-Za-z_]\w*|\S",
    re.S,
)
KEYWORDS = {
    "alignas", "auto", "bool", "char", "class", "const", "constexpr", "consteval", "constinit",
    "decltype", "double", "enum", "extern", "float", "inline", "int", "long", "namespace",
    "noexcept", "operator", "return", "short", "signed", "static", "static_assert", "struct",
    "template", "thread_local", "typedef", "typename", "union", "unsigned", "using", "void",
    "volatile", "std", "override", "final", "explicit", "virtual", "friend", "public",
    "private", "protected", "default", "delete", "this", "true", "false", "nullptr",
}


# Words before a name that make it no declaration's name.
NOT_TYPES = {
    "public", "private", "protected", "return", "new", "delete", "using", "namespace", "throw",
    "case", "goto", "operator", "co_return", "sizeof", "typedef", "virtual", "override", "final",
}


def tokens(text):
    out = []
    for m in TOKEN.finditer(text):
        t = m.group(0)
        if t.startswith("//") or t.startswith("/*"):
            continue
        if t.startswith("#"):
            continue
        out.append(t)
    return out


def strip_preprocessor(text):
    # Directives (with their continuation lines) declare nothing here.
    return re.sub(r"^[ \t]*#(?:[^\n]*\\\n)*[^\n]*", "", text, flags=re.M)


def local_names(toks):
    """Identifiers a source declares for itself in any scope: a class or
    enum it names, a variable or function after its type. A name it
    declares and uses is its own wherever it stands."""
    names = set()
    for i in range(1, len(toks) - 1):
        t, prev, nxt = toks[i], toks[i - 1], toks[i + 1]
        if not re.match(r"[A-Za-z_]\w*$", t) or t in KEYWORDS or prev == "::" or nxt == "::":
            continue
        if prev in ("class", "struct", "enum", "union"):
            names.add(t)
        elif nxt in ("=", "{", ";", "[") and (
            prev in (">", "*", "&", "&&") or (re.match(r"[A-Za-z_]\w*$", prev) and prev not in NOT_TYPES)
        ):
            names.add(t)
    return names


# Words in a declaration that give its name internal linkage (const and
# constexpr do for variables; a function returning a const value is taken as
# internal too, which only keeps its source apart).
INTERNAL = {"static", "const", "constexpr"}


def file_scope_names(toks, internal_only=False):
    """Identifiers declared outside every class, function and block: at file
    scope or in a namespace, outside parentheses and template parameter
    lists. internal_only: only those of the source's own (an unnamed
    namespace, internal linkage, types and aliases)."""
    names = set()
    scopes = []  # "open" (file scope or a namespace) or "closed"
    anonymous = []  # per scope: inside an unnamed namespace
    parens = 0
    i = 0
    pending = None  # "namespace" when the next "{" opens one
    pending_name = False  # the namespace to open has a name
    decl = set()  # words of the declaration so far (at an open scope)
    while i < len(toks):
        t = toks[i]
        open_scope = all(s == "open" for s in scopes)
        if t == "namespace":
            # Named namespaces merge across the sources of a unit as the
            # unnamed one does; an alias ("namespace x = y;") opens nothing.
            pending = "namespace"
            pending_name = False
        elif t == "template" and i + 1 < len(toks) and toks[i + 1] == "<":
            # Skip the parameter list.
            depth = 0
            i += 1
            while i < len(toks):
                if toks[i] == "<":
                    depth += 1
                elif toks[i] == ">":
                    depth -= 1
                    if depth == 0:
                        break
                i += 1
        elif t == "(":
            parens += 1
        elif t == ")":
            parens = max(0, parens - 1)
        elif t == "{":
            is_namespace = pending == "namespace" and parens == 0
            scopes.append("open" if is_namespace else "closed")
            anonymous.append((bool(anonymous) and anonymous[-1]) or (is_namespace and not pending_name))
            pending = None
            decl = set()
        elif t == "}":
            if scopes:
                scopes.pop()
                anonymous.pop()
            decl = set()
        elif t == ";":
            pending = None
            decl = set()
        elif pending == "namespace" and re.match(r"[A-Za-z_]\w*$", t):
            pending_name = True
        elif (
            open_scope
            and parens == 0
            and re.match(r"[A-Za-z_]\w*$", t)
            and t not in KEYWORDS
            and not t.isupper()
            and pending != "namespace"
        ):
            nxt = toks[i + 1] if i + 1 < len(toks) else ""
            prev = toks[i - 1] if i > 0 else ""
            own = not internal_only or (anonymous and anonymous[-1]) or bool(decl & INTERNAL)
            if prev == "::" or nxt == "::":
                pass  # a qualified name: declared elsewhere
            elif prev in ("class", "struct", "enum", "union"):
                # In a library a declaration alone names a type defined elsewhere.
                if not internal_only or nxt != ";":
                    names.add(t)
            elif prev == "using" and nxt == "=":
                names.add(t)  # an alias
            elif prev == "typedef" or "typedef" in decl:
                if nxt == ";":
                    names.add(t)
            elif own and nxt in ("(", "=", "{", ";", "[") and (
                prev in (">", "*", "&", "&&") or (re.match(r"[A-Za-z_]\w*$", prev) and prev not in NOT_TYPES)
            ):
                names.add(t)  # a function or variable after its type
        if open_scope and parens == 0 and t in INTERNAL | {"typedef"}:
            decl.add(t)
        i += 1
    return names


def defines_macro(text):
    """Whether a source defines a macro of its own (one it does not #undef)."""
    defined = set(re.findall(r"^[ \t]*#[ \t]*define[ \t]+([A-Za-z_]\w*)", text, flags=re.M))
    undefined = set(re.findall(r"^[ \t]*#[ \t]*undef[ \t]+([A-Za-z_]\w*)", text, flags=re.M))
    return bool(defined - undefined)


def main(args):
    library = bool(args) and args[0] == "--library"
    if library:
        args = args[1:]
    size = int(args[0])
    paths = args[1:]
    declared = {}
    mentioned = {}
    macros = set()
    for path in paths:
        with open(path, encoding="utf-8") as f:
            text = f.read()
        if library and defines_macro(text):
            macros.add(path)
        toks = tokens(strip_preprocessor(text))
        declared[path] = file_scope_names(toks, internal_only=library)
        mentioned[path] = {t for t in toks if re.match(r"[A-Za-z_]\w*$", t)} - local_names(toks)
    def clash(a, b):
        return bool(declared[a] & (mentioned[b] | declared[b]) or declared[b] & mentioned[a])

    if library:
        # C sources and those with macros of their own: alone.
        tests = [p for p in paths if p.endswith(".cpp") and p not in macros]
        alone = [p for p in paths if p not in tests]
    else:
        # Shared fixtures define what the tests mention on purpose: alone.
        tests = [p for p in paths if p.endswith("_test.cpp")]
        alone = [p for p in paths if not p.endswith("_test.cpp")]
    # The sources with the fewest clashes are dealt first.
    degree = {p: sum(clash(p, o) for o in tests if o != p) for p in tests}
    units = []
    for path in sorted(tests, key=lambda p: (degree[p], p)):
        for unit in units:
            if len(unit) < size and not any(clash(path, other) for other in unit):
                unit.append(path)
                break
        else:
            units.append([path])
    alone += [unit[0] for unit in units if len(unit) == 1]
    units = [unit for unit in units if len(unit) > 1]
    for number, unit in enumerate(units, 1):
        for path in sorted(unit):
            print(number, path)
    for path in sorted(alone):
        print("-", path)

if __name__ == "__main__":
    main(sys.argv[1:])
