#!/usr/bin/env python3
"""Builds the interface's text constants and translation table.

Input rows live in UTF-8 .tsv files, one per area of the interface:

    english <TAB> japanese <TAB> constant name (empty: a plain literal) [<TAB> context]

'#' starts a comment line; \\n, \\t and \\\\ are the escapes inside a field.
A constant name is the English words in UpperCamelCase (cut at 90
characters), optionally followed by "_" and the first 8 hex digits of the
SHA-256 of the English text when two texts would share a name; a name
written with a leading '=' is taken verbatim (names other code already uses).

A context (a few lower-case words) keys an English text that must read
differently in one place: the row's key is "\\x04context\\x04english", the
English text is what shows in English, and its constant name is the words of
the context and the text ("settings" and "System": SettingsSystem). Such a
row needs a constant, since the program only reaches it through one.

A '%' followed by a space is a literal percent sign ("in 5% steps"), not a
conversion: the tables never use printf's space flag.

The rows are merged, sorted by unsigned bytes and checked; any broken rule
stops the build. --check-table FILE runs the same checks on an already
merged table (english, japanese, label, constant, context, in table order), which the
tests use to prove each check with a small bad table.
"""
import argparse
import hashlib
import re
import sys

NAME_LIMIT = 90
FORMAT_RE = re.compile(r"%[-+#0]*(\*|\d+)?(\.(\*|\d+))?(hh|h|ll|l|z|j|t|L)?[diouxXeEfFgGaAcspn%]")


class TableError(Exception):
    pass


def unescape(field):
    out = []
    i = 0
    while i < len(field):
        c = field[i]
        if c == "\\" and i + 1 < len(field):
            nxt = field[i + 1]
            out.append({"n": "\n", "t": "\t", "\\": "\\"}.get(nxt, "\\" + nxt))
            i += 2
            continue
        out.append(c)
        i += 1
    return "".join(out)


def keyed(english, context):
    return f"\x04{context}\x04{english}" if context else english


def words_name(english):
    stripped = FORMAT_RE.sub(" ", english)
    words = re.findall(r"[A-Za-z0-9]+", stripped)
    name = "".join(w[0].upper() + w[1:] for w in words)
    if name and name[0].isdigit():
        name = "N" + name
    return name[:NAME_LIMIT]


def sha_suffix(english):
    return hashlib.sha256(english.encode("utf-8")).hexdigest()[:8]


def conversions(text):
    return [m.group(0) for m in FORMAT_RE.finditer(text) if m.group(0) != "%%"]


def check_utf8(raw, where):
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError as e:
        raise TableError(f"{where}: invalid UTF-8 ({e.reason} at byte {e.start})")


def check_rows(rows):
    """rows: list of dicts with english, japanese, label, name, verbatim, where."""
    seen = {}
    previous = None
    names = {}
    for row in rows:
        en = row["english"]
        key = en.encode("utf-8")
        where = row["where"]
        if en in seen:
            raise TableError(f"{where}: duplicate English text {en!r} (first at {seen[en]})")
        seen[en] = where
        if previous is not None and not previous < key:
            raise TableError(f"{where}: rows out of order: {en!r} does not sort after the row before it")
        previous = key
        if row["label"] != row["japanese"] + "###" + en:
            raise TableError(f"{where}: label of {en!r} is not japanese + '###' + english")
        shown, context = row["shown"], row["context"]
        if conversions(shown) != conversions(row["japanese"]):
            raise TableError(f"{where}: conversions of {shown!r} {conversions(shown)} differ from its Japanese text "
                             f"{conversions(row['japanese'])}")
        name = row["name"]
        if context and not re.fullmatch(r"[a-z]+( [a-z]+)*", context):
            raise TableError(f"{where}: context {context!r} is not lower-case words")
        if context and not name:
            raise TableError(f"{where}: the context row {shown!r} has no constant")
        if not name:
            continue
        if not re.fullmatch(r"[A-Za-z][A-Za-z0-9]*(_[0-9a-f]{8})?", name):
            raise TableError(f"{where}: constant name {name!r} has the wrong shape")
        base, _, suffix = name.partition("_")
        if len(base) > NAME_LIMIT:
            raise TableError(f"{where}: constant name {name!r} is longer than {NAME_LIMIT} characters")
        if suffix and suffix != sha_suffix(en):
            raise TableError(f"{where}: suffix of {name!r} is not the SHA-256 prefix {sha_suffix(en)} of {en!r}")
        words = words_name((context + " " if context else "") + shown)
        if not row["verbatim"] and base != words:
            raise TableError(f"{where}: constant {name!r} is not the words of {en!r} ({words})")
        if name in names:
            raise TableError(f"{where}: constant {name!r} already names {names[name]!r}")
        names[name] = en


def read_sources(paths):
    rows = []
    for path in paths:
        with open(path, "rb") as f:
            data = f.read()
        for number, raw in enumerate(data.split(b"\n"), 1):
            where = f"{path}:{number}"
            line = check_utf8(raw, where).rstrip("\r")
            if not line or line.startswith("#"):
                continue
            fields = line.split("\t")
            if len(fields) not in (2, 3, 4):
                raise TableError(f"{where}: expected 2 to 4 tab-separated fields, found {len(fields)}")
            shown, japanese = unescape(fields[0]), unescape(fields[1])
            name = fields[2].strip() if len(fields) >= 3 else ""
            context = fields[3].strip() if len(fields) == 4 else ""
            verbatim = name.startswith("=")
            key = keyed(shown, context)
            rows.append({"english": key, "shown": shown, "context": context, "japanese": japanese,
                         "label": japanese + "###" + key, "name": name.lstrip("="), "verbatim": verbatim,
                         "where": where})
    return rows


def read_table(path):
    rows = []
    with open(path, "rb") as f:
        data = f.read()
    for number, raw in enumerate(data.split(b"\n"), 1):
        where = f"{path}:{number}"
        line = check_utf8(raw, where)
        if not line or line.startswith("#"):
            continue
        fields = line.split("\t")
        while len(fields) < 5:
            fields.append("")
        name, context = fields[3], fields[4]
        shown = unescape(fields[0])
        rows.append({"english": keyed(shown, context), "shown": shown, "context": context,
                     "japanese": unescape(fields[1]), "label": unescape(fields[2]), "name": name.lstrip("="),
                     "verbatim": name.startswith("="), "where": where})
    return rows


def c_string(text):
    out = []
    for b in text.encode("utf-8"):
        if b in (0x22, 0x5C):
            out.append("\\" + chr(b))
        elif 0x20 <= b < 0x7F and b != 0x3F:  # '?' escaped: no trigraphs
            out.append(chr(b))
        else:
            out.append(f"\\{b:03o}")
    return '"' + "".join(out) + '"'


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def emit(rows, header_path, table_path):
    constants = [r for r in rows if r["name"]]
    h = ["// Generated from ui/text/*.tsv by ui/text/gen_texts.py; edit the tables, not this file.",
         "#pragma once", "", "namespace UI::Text {", ""]
    for r in sorted(constants, key=lambda r: r["name"]):
        h.append(f"inline constexpr char {r['name']}[] = {c_string(r['english'])};")
    h += ["", "}  // namespace UI::Text", ""]
    t = ["// Generated from ui/text/*.tsv by ui/text/gen_texts.py; edit the tables, not this file.",
         '#include "ui/ui_text.h"', "", "namespace UI {", "", "const TranslationRow kTranslations[] = {"]
    for r in rows:
        en = r["english"]
        t.append(f"    {{{c_string(en)}, {len(en.encode('utf-8'))}u, {c_string(r['japanese'])}, "
                 f"{c_string(r['label'])}, {c_string(r['shown'] + '###' + en)}, {c_string(r['shown'])}}},")
    t += ["};", f"const size_t kTranslationCount = {len(rows)};", "", "}  // namespace UI", ""]
    write_if_changed(header_path, "\n".join(h))
    write_if_changed(table_path, "\n".join(t))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--header")
    ap.add_argument("--table")
    ap.add_argument("--check-table", help="check an already merged table and write nothing")
    ap.add_argument("sources", nargs="*")
    args = ap.parse_args()
    try:
        if args.check_table:
            check_rows(read_table(args.check_table))
            return 0
        rows = read_sources(args.sources)
        rows.sort(key=lambda r: r["english"].encode("utf-8"))
        check_rows(rows)
        emit(rows, args.header, args.table)
        print(f"interface texts: {len(rows)} rows, {sum(1 for r in rows if r['name'])} constants")
    except TableError as e:
        print(f"gen_texts.py: error: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
