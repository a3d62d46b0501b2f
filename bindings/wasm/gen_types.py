#!/usr/bin/env python3
"""Writes kelo.d.ts, the TypeScript declarations of the JavaScript binding: the
Kelo and Controller classes (kelo-api.d.ts, written by hand) followed by the
types of every input record and event, generated from the JSON Schemas of
docs/schema.

    gen_types.py SCHEMA_DIR API_TEMPLATE OUT

How schemas become types:
- `Event` is the union of one interface per event type (the "oneOf" of
  event.schema.json), each named after its "type" constant (need_route:
  NeedRouteEvent), so that `switch (event.type)` narrows it;
- every schema file and every object or enumeration under "$defs" is a named
  type (file and key names in PascalCase, a few chosen below); everything
  else is written in place;
- a key not in "required" is optional; null where the schema allows null;
- arrays with "prefixItems" are tuples (elements past "minItems" optional), and
  so are arrays of "items" with minItems = maxItems (a position [lng, lat] is
  [number, number] either way);
- integers are numbers (JSON.parse reads them so); what a schema leaves open
  is `unknown`.
"""
import json
import re
import sys
from pathlib import Path

# Names that PascalCase of the file or key would not give, or would give twice:
# the position and stop the engine writes are LngLat and Stop, those a host
# gives are LngLatInput and StopInput.
NAMES = {
    ("lnglat.schema.json", ""): "LngLatInput",
    ("stop.schema.json", ""): "StopInput",
    ("common.schema.json", "lnglat"): "LngLat",
    ("common.schema.json", "stop"): "Stop",
    ("options.schema.json", ""): "Options",
}
# Schemas that are only containers or lists of others.
SKIPPED_ROOTS = {"common.schema.json", "event.schema.json"}


def pascal(name):
    return "".join(part[:1].upper() + part[1:] for part in re.split(r"[^A-Za-z0-9]+", name) if part)


def comment(text, indent):
    if not text:
        return ""
    text = text.replace("*/", "*\\/")
    lines = []
    for paragraph in text.split("\n"):
        line = ""
        for word in paragraph.split(" "):
            if line and len(indent) + 4 + len(line) + len(word) > 100:
                lines.append(line)
                line = word
            else:
                line = f"{line} {word}" if line else word
        lines.append(line)
    if len(lines) == 1:
        return f"{indent}/** {lines[0]} */\n"
    return f"{indent}/**\n" + "".join(f"{indent} * {l}\n" for l in lines) + f"{indent} */\n"


def key_text(key):
    return key if re.fullmatch(r"[A-Za-z_$][A-Za-z0-9_$]*", key) else json.dumps(key)


class Generator:
    def __init__(self, schema_dir):
        self.dir = Path(schema_dir)
        self.files = {}
        for path in sorted(self.dir.rglob("*.schema.json")):
            self.files[path.relative_to(self.dir).as_posix()] = json.loads(path.read_text("utf-8"))
        self.names = {}  # (file, def key or "") -> type name
        self.declared = {}  # type name -> declaration text
        self.order = []
        self.pending = set()
        self.assign_names()
        # The union of the events is written by generate().
        self.names[("event.schema.json", "")] = "Event"
        self.declared["Event"] = None

    # ---- where a schema is and what it is called
    def assign_names(self):
        taken = {}

        def take(where, name):
            if name in taken:
                raise SystemExit(f"gen_types.py: the type name {name} for {where} is also "
                                 f"{taken[name]}'s: give one of them a name in NAMES")
            taken[name] = where
            self.names[where] = name

        for file, schema in self.files.items():
            if file.startswith("events/"):
                const = schema.get("properties", {}).get("type", {}).get("const")
                if not isinstance(const, str):
                    raise SystemExit(f"gen_types.py: {file} has no \"type\" constant to name it by")
                take((file, ""), pascal(const) + "Event")
            elif file not in SKIPPED_ROOTS:
                take((file, ""), NAMES.get((file, "")) or pascal(file.removesuffix(".schema.json")))
        defs = [(file, key) for file, schema in self.files.items() for key in schema.get("$defs", {})]
        # The shared definitions first: they keep the plain names.
        defs.sort(key=lambda d: (d[0] != "common.schema.json", d))
        for file, key in defs:
            definition = self.files[file]["$defs"][key]
            if not self.nameable(definition):
                continue
            name = NAMES.get((file, key)) or pascal(key)
            if name in taken:
                name = pascal(file.removesuffix(".schema.json")) + pascal(key)
            take((file, key), name)

    @staticmethod
    def nameable(schema):
        return isinstance(schema, dict) and ("properties" in schema or "enum" in schema or "allOf" in schema
                                             or ("$ref" in schema and len(schema) <= 4))

    def resolve(self, file, ref):
        """The (file, pointer) a $ref names, relative to `file`."""
        target, _, pointer = ref.partition("#")
        if target:
            target = (Path(file).parent / target).as_posix()
            parts = []
            for part in target.split("/"):
                if part == "..":
                    parts.pop()
                elif part != ".":
                    parts.append(part)
            target = "/".join(parts)
        else:
            target = file
        if target not in self.files:
            raise SystemExit(f"gen_types.py: {file}: $ref to a schema that is not there: {ref}")
        return target, pointer

    def at(self, file, pointer):
        node = self.files[file]
        for part in [p for p in pointer.split("/") if p]:
            node = node[part.replace("~1", "/").replace("~0", "~")]
        return node

    def name_of(self, file, pointer):
        """The type name of the schema at (file, pointer), declaring it on first use."""
        if pointer in ("", "/"):
            where = (file, "")
        else:
            m = re.fullmatch(r"/\$defs/([^/]+)", pointer)
            where = (file, m.group(1)) if m else None
        if where not in self.names:
            return None
        name = self.names[where]
        if name not in self.declared and name not in self.pending:
            self.pending.add(name)
            self.declare(name, file, self.at(file, pointer))
            self.pending.discard(name)
        return name

    # ---- declarations
    def declare(self, name, file, schema):
        doc = comment(schema.get("description", ""), "")
        if self.is_object(schema):
            text = f"{doc}export interface {name} {self.object_body(file, schema, '')}\n"
        else:
            text = f"{doc}export type {name} = {self.type(file, schema, '')};\n"
        self.declared[name] = text
        self.order.append(name)

    @staticmethod
    def is_object(schema):
        t = schema.get("type")
        return t == "object" and "properties" in schema and "allOf" not in schema and "$ref" not in schema

    def object_body(self, file, schema, indent):
        props = schema.get("properties", {})
        required = set(schema.get("required", []))
        inner = indent + "  "
        lines = []
        for key, sub in props.items():
            description = sub.get("description", "") if isinstance(sub, dict) else ""
            optional = "" if key in required else "?"
            lines.append(comment(description, inner) +
                         f"{inner}{key_text(key)}{optional}: {self.type(file, sub, inner)};\n")
        extra = schema.get("additionalProperties", None if props else True)
        if extra is not None and extra is not False and not props:
            value = "unknown" if extra is True else self.type(file, extra, inner)
            lines.append(f"{inner}[key: string]: {value};\n")
        if not lines:
            return "{ [key: string]: unknown }"
        return "{\n" + "".join(lines) + indent + "}"

    def type(self, file, schema, indent):
        if schema is True or schema == {}:
            return "unknown"
        if schema is False:
            return "never"
        if "$ref" in schema:
            target, pointer = self.resolve(file, schema["$ref"])
            name = self.name_of(target, pointer)
            ref = name or self.type(target, self.at(target, pointer), indent)
            rest = {k: v for k, v in schema.items() if k in ("properties", "allOf", "oneOf", "anyOf")}
            return f"{ref} & {self.type(file, rest, indent)}" if rest else ref
        if "const" in schema:
            return json.dumps(schema["const"], ensure_ascii=False)
        if "enum" in schema:
            return " | ".join(json.dumps(v, ensure_ascii=False) for v in schema["enum"])
        for union in ("oneOf", "anyOf"):
            if union in schema:
                members = [self.type(file, s, indent) for s in schema[union]]
                return " | ".join(dict.fromkeys(self.paren(m) for m in members))
        if "allOf" in schema:
            rest = {k: v for k, v in schema.items() if k != "allOf"}
            parts = [self.type(file, s, indent) for s in schema["allOf"]]
            if "properties" in rest:
                parts.append(self.type(file, rest, indent))
            return " & ".join(self.paren(p) for p in parts)
        kinds = schema.get("type")
        if kinds is None:
            if "properties" in schema or "additionalProperties" in schema:
                kinds = "object"
            elif "items" in schema or "prefixItems" in schema:
                kinds = "array"
            else:
                return "unknown"
        if isinstance(kinds, list):
            return " | ".join(dict.fromkeys(self.paren(self.of_kind(file, schema, k, indent)) for k in kinds))
        return self.of_kind(file, schema, kinds, indent)

    @staticmethod
    def paren(text):
        return f"({text})" if ("=>" in text or "&" in text) and not text.startswith("{") else text

    def of_kind(self, file, schema, kind, indent):
        if kind in ("number", "integer"):
            return "number"
        if kind in ("string", "boolean", "null"):
            return kind
        if kind == "object":
            return self.object_body(file, schema, indent)
        if kind == "array":
            return self.array(file, schema, indent)
        raise SystemExit(f"gen_types.py: {file}: a type this generator does not know: {kind}")

    def array(self, file, schema, indent):
        items = schema.get("items", True)
        least = schema.get("minItems", 0)
        most = schema.get("maxItems")
        if "prefixItems" in schema:
            elements = []
            for i, sub in enumerate(schema["prefixItems"]):
                t = self.type(file, sub, indent)
                elements.append(t if i < least else f"{self.paren_union(t)}?")
            if items is not False and (most is None or most > len(elements)):
                elements.append(f"...{self.paren_union(self.type(file, items, indent))}[]")
            return "[" + ", ".join(elements) + "]"
        element = self.paren_union(self.type(file, items, indent))
        if most is not None and most == least and 0 < most <= 4:
            return "[" + ", ".join([element] * most) + "]"
        return f"{element}[]"

    @staticmethod
    def paren_union(text):
        depth = 0
        for i, c in enumerate(text):
            if c in "{[(":
                depth += 1
            elif c in "}])":
                depth -= 1
            elif depth == 0 and (text.startswith(" | ", i) or text.startswith(" & ", i)):
                return f"({text})"
        return text

    # ---- the whole file
    def generate(self, api):
        events = self.files["event.schema.json"]["oneOf"]
        members = []
        for entry in events:
            target, pointer = self.resolve("event.schema.json", entry["$ref"])
            members.append(self.name_of(target, pointer))
        head = comment(self.files["event.schema.json"].get("description", ""), "")
        event = f"{head}export type Event =\n" + "".join(f"  | {m}\n" for m in members)[:-1] + ";\n"
        for (file, key) in sorted(self.names):
            if key == "":
                self.name_of(file, "")
        out = ["// Generated by bindings/wasm/gen_types.py from docs/schema: do not edit.\n\n",
               api.rstrip() + "\n\n", "// ---- the events\n\n", event]
        out += ["\n" + self.declared[n] for n in self.order if self.declared[n]]
        return "".join(out)


def main():
    if len(sys.argv) != 4:
        raise SystemExit("usage: gen_types.py SCHEMA_DIR API_TEMPLATE OUT")
    schema_dir, api, out = sys.argv[1:]
    text = Generator(schema_dir).generate(Path(api).read_text("utf-8"))
    Path(out).write_text(text, "utf-8")


if __name__ == "__main__":
    main()
