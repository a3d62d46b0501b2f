#!/usr/bin/env python3
"""Writes kelo/types.py, the typed records of everything the engine writes,
from the JSON Schemas in docs/schema (the one written source of the JSON
contract).

    python3 bindings/python/generate_types.py          # rewrite kelo/types.py
    python3 bindings/python/generate_types.py --check  # fail when it is out of date

Every event is a TypedDict named after its "type" ("need_route" gives
NeedRouteEvent), and `Event` is their union, told apart by "type". An object
a schema file or a $defs entry describes is named after the file or the entry
(route.schema.json gives Route, common's "lnglat" gives LngLat); an object
written inline is named after its owner and key. A position or span of two
numbers (prefixItems, or items with minItems and maxItems 2) is a
tuple[float, float]. Keys a schema marks optional are NotRequired.

Python 3 standard library only.
"""
import importlib.util
import json
import keyword
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SCHEMA = os.path.normpath(os.path.join(HERE, "..", "..", "docs", "schema"))
OUTPUT = os.path.join(HERE, "kelo", "types.py")

# Names that camel case would spell badly.
SPELLING = {"lnglat": "LngLat"}
# The results of the queries and of route parsing, beside the events.
# (alias, name of an object written inline in it)
RESULTS = {"stop_states.schema.json": ("StopStates", "StopStateEntry"),
           "stops_left.schema.json": ("StopsLeft", "StopLeft"),
           "route_parse.schema.json": ("RouteParseResult", "RouteParseError")}


def camel(name):
    return SPELLING.get(name) or "".join(p[:1].upper() + p[1:] for p in re.split(r"[_\W]+", name))


def singular(name):
    return name[:-1] if name.endswith("s") and not name.endswith("ss") else name


def _reference_generator():
    """docs/schema/generate.py, whose Schemas reads the files and resolves $refs."""
    found = importlib.util.spec_from_file_location("kelo_schema_generate",
                                                   os.path.join(SCHEMA, "generate.py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


class Schemas(_reference_generator().Schemas):
    """Every schema file of `folder` by its path relative to it."""

    def __init__(self, folder):  # pylint: disable=super-init-not-called
        self.files = {}
        for root, _, names in os.walk(folder):
            for name in names:
                if name.endswith(".schema.json"):
                    rel = os.path.relpath(os.path.join(root, name), folder).replace(os.sep, "/")
                    with open(os.path.join(root, name), encoding="utf-8") as f:
                        self.files[rel] = json.load(f)


class Generator:
    def __init__(self, schemas):
        self.s = schemas
        self.classes = {}      # name -> lines of its definition
        self.order = []        # names in the order they are to be written
        self.by_target = {}    # (file, pointer) -> name
        self.in_progress = set()

    # ---- names

    def target_name(self, file, pointer, node):
        if not pointer:
            const = node.get("properties", {}).get("type", {}).get("const")
            if file.startswith("events/") and isinstance(const, str):
                return camel(const) + "Event"
            return camel(os.path.basename(file).split(".")[0])
        stem = camel(os.path.basename(file).split(".")[0])
        last = camel(pointer.rsplit("/", 1)[1])
        if not pointer.startswith("/$defs/"):
            return stem + last
        # A definition of another file whose name is taken: "open_body"'s "stop".
        return stem + last if last in self.classes or last in self.in_progress else last

    def unique(self, name):
        base, n = name, 2
        while name in self.classes or name in self.in_progress:
            name, n = base + str(n), n + 1
        return name

    # ---- schema nodes as type expressions

    def merged(self, node, file):
        """An object node with its $ref and allOf parts folded in: (properties
        as (key, node, file), required keys, description)."""
        props, required = {}, set()

        def add(n, f):
            if "$ref" in n:
                rf, _, target = self.s.resolve(n["$ref"], f)
                add(target, rf)
            for part in n.get("allOf", []):
                add(part, f)
            for key, sub in n.get("properties", {}).items():
                props[key] = (sub, f)
            required.update(n.get("required", []))
        add(node, file)
        return props, required

    def is_object(self, node, file):
        while "$ref" in node and "properties" not in node:
            file, _, node = self.s.resolve(node["$ref"], file)
        return node.get("type") == "object" and ("properties" in node or "allOf" in node) \
            or ("properties" in node and "type" not in node)

    def typed(self, node, file, owner):
        """The type expression for `node` (in `file`); `owner` names inline objects."""
        if node is True or node == {}:
            return "Any"
        if "$ref" in node and "properties" not in node and "allOf" not in node:
            rf, pointer, target = self.s.resolve(node["$ref"], file)
            if self.is_object(target, rf):
                return self.named_object(target, rf, pointer)
            return self.typed(target, rf, owner)
        if "const" in node:
            return "Literal[%s]" % literal(node["const"])
        if "enum" in node:
            return "Literal[%s]" % ", ".join(literal(v) for v in node["enum"])
        for key in ("oneOf", "anyOf"):
            if key in node:
                parts = []
                for part in node[key]:
                    t = self.typed(part, file, owner)
                    if t not in parts:
                        parts.append(t)
                return self.union(parts)
        t = node.get("type")
        if isinstance(t, list):
            return self.union([self.typed(dict(node, type=x), file, owner) for x in t])
        if t == "object" or t is None and ("properties" in node or "allOf" in node or
                                           "$ref" in node):
            if "properties" in node or "allOf" in node or "$ref" in node:
                return self.object(node, file, owner)
            return "Dict[str, Any]"
        if t == "array" or t is None and ("prefixItems" in node or "items" in node):
            return self.array(node, file, owner)
        # (A type this does not know is left to the reader: Any.)
        return {"number": "float", "integer": "int", "string": "str", "boolean": "bool",
                "null": "None"}.get(t, "Any")

    @staticmethod
    def union(parts):
        if "Any" in parts:
            return "Any"
        rest = [p for p in parts if p != "None"]
        if len(rest) == 1 and len(parts) == 2:
            return "Optional[%s]" % rest[0]
        if len(parts) == 1:
            return parts[0]
        return "Union[%s]" % ", ".join(parts)

    def array(self, node, file, owner):
        prefix = node.get("prefixItems")
        items = node.get("items")
        if prefix is None and isinstance(items, dict) and node.get("minItems") == 2 \
                and node.get("maxItems") == 2:
            prefix = [items, items]
        if prefix is not None:
            parts = [self.typed(p, file, owner + str(i)) for i, p in enumerate(prefix)]
            if len(parts) == 2 and all(p in ("float", "Optional[float]") for p in parts):
                # A position [lng, lat]: shapes hold finite numbers only.
                parts = ["float", "float"]
            return "Tuple[%s]" % ", ".join(parts)
        if isinstance(items, dict):
            return "List[%s]" % self.typed(items, file, owner)
        return "List[Any]"

    def named_object(self, node, file, pointer):
        key = (file, pointer)
        if key not in self.by_target:
            name = self.unique(self.target_name(file, pointer, node))
            self.by_target[key] = name
            self.object(node, file, name, fixed=True)
        return self.by_target[key]

    def object(self, node, file, name, fixed=False):
        if not fixed:
            name = self.unique(name)
        self.in_progress.add(name)
        props, required = self.merged(node, file)
        fields = []
        for key in sorted(props):
            sub, f = props[key]
            if not key.isidentifier():
                raise SystemExit("key %r of %s is no Python name" % (key, name))
            inline = name + camel(singular(key) if sub.get("type") == "array" else key)
            fields.append((key, self.typed(sub, f, inline), key in required,
                           sub.get("description", "")))
        self.in_progress.discard(name)
        doc = node.get("description", "")
        opt = [x for x in fields if not x[2]]
        req = [x for x in fields if x[2]]
        lines = []
        if opt and req and not self.functional(opt):
            # Required keys in a base class, the optional ones in a total=False
            # class over it: TypedDict's way before NotRequired (Python 3.11).
            lines += self.part("_%sKeys" % name, req, None, True) + ["", ""]
            lines += self.part(name, opt, doc, False, "_%sKeys, " % name)
        elif opt and req:
            lines += self.part("_%sKeys" % name, req, None, True) + ["", ""]
            lines += self.part("_%sOptional" % name, opt, None, False) + ["", ""]
            lines += ["class %s(_%sKeys, _%sOptional):" % (name, name, name)]
            lines += self.body([], doc)
        else:
            lines += self.part(name, opt or req, doc, not opt)
        self.classes[name] = lines
        self.order.append(name)
        return name

    @staticmethod
    def functional(fields):
        return any(keyword.iskeyword(f[0]) for f in fields)

    def part(self, name, fields, doc, total, bases=""):
        """One TypedDict of these fields; in the functional form when a key is a
        Python keyword ("from")."""
        if not self.functional(fields):
            head = "class %s(%sTypedDict%s):" % (name, bases if bases else "",
                                                 "" if total else ", total=False")
            if bases:
                head = "class %s(%stotal=False):" % (name, bases)
            return [head] + self.body(fields, doc)
        lines = ["#: " + l for l in wrap(doc, 3).split("\n    ")] if doc else []
        lines.append('%s = TypedDict("%s", {' % (name, name))
        for key, t, _, desc in fields:
            if desc:
                lines += ["    #: " + l for l in wrap(desc, 7).split("\n    ")]
            lines.append('    "%s": %s,' % (key, t))
        lines.append("}%s)" % ("" if total else ", total=False"))
        return lines

    @staticmethod
    def body(fields, doc):
        lines = []
        if doc:
            lines.append('    """%s"""' % wrap(doc, 4).replace('"""', "'''"))
        for key, t, _, desc in fields:
            if desc:
                lines += ["    #: " + l for l in wrap(desc, 7).split("\n    ")]
            lines.append("    %s: %s" % (key, t))
        if not lines:
            lines.append("    pass")
        return lines


def literal(value):
    """A JSON constant as Python source."""
    if isinstance(value, bool) or value is None:
        return repr(value)
    return json.dumps(value)


def wrap(text, indent, width=99):
    """Text wrapped at word boundaries, continuation lines indented by four."""
    words, lines, line = text.split(), [], ""
    for w in words:
        if line and len(line) + 1 + len(w) + indent > width:
            lines.append(line)
            line = w
        else:
            line = line + " " + w if line else w
    lines.append(line)
    return "\n    ".join(lines)


def generate(folder=SCHEMA):
    schemas = Schemas(folder)
    g = Generator(schemas)
    events = []
    for part in schemas.files["event.schema.json"]["oneOf"]:
        rf, pointer, target = schemas.resolve(part["$ref"], "event.schema.json")
        events.append(g.named_object(target, rf, pointer))
    aliases = []
    for file, (alias, inline) in RESULTS.items():
        aliases.append((alias, g.typed(schemas.files[file], file, inline),
                        schemas.files[file].get("description", "")))
    out = ['"""The typed records of what the engine writes: every event (`Event`, told',
           'apart by "type"), the stop queries\' results and route parsing\'s.',
           "",
           "Generated by generate_types.py from docs/schema; do not edit.",
           "",
           "These are types for a checker such as mypy: at run time the records are",
           "the dicts and lists json.loads gives (a tuple[float, float] position is a",
           "two-element list).",
           '"""',
           "from __future__ import annotations",
           "",
           "from typing import Any, Dict, List, Literal, Optional, Tuple, TypedDict, Union",
           "",
           "__all__ = ["] + ['    "%s",' % n for n in ["Event"] + [a for a, _, _ in aliases] +
                             sorted(n for n in g.order if not n.startswith("_"))] + ["]", ""]
    for name in g.order:
        out += [""] + g.classes[name] + [""]
    out += ["", "#: One element of a command's result; a host should ignore event types it",
            "#: does not know.",
            "Event = Union["] + ["    %s," % e for e in events] + ["]"]
    for alias, t, desc in aliases:
        out += ["", "#: " + wrap(desc, 3).replace("\n    ", "\n#: ") if desc else "",
                "%s = %s" % (alias, t)]
    return "\n".join(l for l in out if l is not None).replace("\n\n\n\n", "\n\n\n") + "\n"


def main():
    text = generate()
    if sys.argv[1:] == ["--check"]:
        with open(OUTPUT, encoding="utf-8") as f:
            if f.read() != text:
                sys.exit("%s is out of date: run %s" % (OUTPUT, sys.argv[0]))
        return
    with open(OUTPUT, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
