"""Shared scanning of C++ sources for the build's checks (scripts/check-odr,
scripts/unity-batches): a light tokenizer that drops comments, literals and
preprocessor lines, enough to follow namespaces, classes and declarations."""
import os
import re
import subprocess

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SKIP_PREFIXES = ("fuzz/corpus/",)  # seed inputs, not program sources
CLASS_KEYS = {"class", "struct", "union"}


def source_files():
    """Every tracked or new (not ignored) C++ source and header, relative to ROOT."""
    try:
        out = subprocess.run(
            ["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard", "--", "*.cpp", "*.h", "*.hpp"],
            cwd=ROOT, check=True, capture_output=True).stdout.decode()
        files = [f for f in out.split("\0") if f]
    except (OSError, subprocess.CalledProcessError):
        files = []
        for top, dirs, names in os.walk(ROOT):
            dirs[:] = [d for d in dirs if not d.startswith((".", "build"))]
            for n in names:
                if n.endswith((".cpp", ".h", ".hpp")):
                    files.append(os.path.relpath(os.path.join(top, n), ROOT))
    return sorted(f for f in files if not f.startswith(SKIP_PREFIXES) and os.path.isfile(os.path.join(ROOT, f)))


def read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as f:
        return f.read()


TOKEN = re.compile(r"""
    (?P<ws>\s+)
  | (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<raw>(?:u8|u|U|L)?R"(?P<delim>[^(\s]{0,16})\(.*?\)(?P=delim)")
  | (?P<str>(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*")
  | (?P<chr>(?:u8|u|U|L)?'(?:\\.|[^'\\\n])+')
  | (?P<num>\.?[0-9](?:[eEpP][+-]|[0-9A-Za-z_.']|)*)
  | (?P<id>[A-Za-z_][A-Za-z_0-9]*)
  | (?P<scope>::)
  | (?P<punct>.)
""", re.S | re.X)


def strip_preprocessor(text):
    """Drops preprocessor lines (with their continuations), keeping line numbers."""
    out = []
    in_directive = False
    for line in text.split("\n"):
        if in_directive or line.lstrip().startswith("#"):
            in_directive = line.endswith("\\")
            out.append("")
        else:
            out.append(line)
    return "\n".join(out)


def tokens(text):
    line = 1
    for m in TOKEN.finditer(text):
        kind = m.lastgroup if m.lastgroup != "delim" else "raw"
        value = m.group()
        if kind in ("id", "scope", "punct"):
            yield value, line
        elif kind in ("str", "raw", "chr", "num"):
            yield "<lit>", line
        line += value.count("\n")


def skip_balanced(head, i, open_tok, close_tok):
    depth = 0
    while i < len(head):
        if head[i][0] == open_tok:
            depth += 1
        elif head[i][0] == close_tok:
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return i


def class_name(head):
    """The defined class's name when `head` (the tokens before a `{`) opens a
    class definition; None for a function body, initialiser, enum, ..."""
    angle = paren = 0
    key = None
    for i, (tok, _) in enumerate(head):
        if tok == "<":
            angle += 1
        elif tok == ">":
            angle = max(0, angle - 1)
        elif tok == "(":
            paren += 1
        elif tok == ")":
            paren -= 1
        elif tok in CLASS_KEYS and angle == 0 and paren == 0:
            if i > 0 and head[i - 1][0] == "enum":
                return None
            key = i
            break
        elif tok in ("=", "return") and angle == 0 and paren == 0:
            return None
    if key is None:
        return None
    name = []
    i = key + 1
    angle = 0
    while i < len(head):
        tok = head[i][0]
        if tok == "[" and angle == 0:
            i = skip_balanced(head, i, "[", "]")
            continue
        if tok in ("alignas", "__attribute__", "__declspec") and angle == 0:
            i = skip_balanced(head, i + 1, "(", ")")
            continue
        if tok == ":" and angle == 0:
            break
        if tok == "<":
            angle += 1
        elif tok == ">":
            angle -= 1
        elif angle == 0 and tok in ("(", ")", "*", "&", ",", "=", "<lit>"):
            return None  # a function returning a class, or a declarator
        name.append(tok)
        i += 1
    while name and name[-1] in ("final", "sealed"):
        name.pop()
    if not name:
        return ""  # an unnamed class: no linkage name of its own
    # Leading identifiers of an export macro (`class API_MACRO Name`) are not part of the name.
    j = 0
    while j + 1 < len(name) and re.match(r"[A-Za-z_]\w*$", name[j]) and re.match(r"[A-Za-z_]\w*$", name[j + 1]):
        j += 1
    return "".join(name[j:])


