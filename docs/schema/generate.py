#!/usr/bin/env python3
"""Writes docs/reference.md from the JSON Schemas, functions.json and
examples.json in this folder, which are the one written source of kelo's
JSON contract.

    python3 docs/schema/generate.py          # rewrite docs/reference.md
    python3 docs/schema/generate.py --check  # fail when it is out of date

Python 3 standard library only.
"""
import json
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DOCS = os.path.dirname(HERE)
REFERENCE = os.path.join(DOCS, "reference.md")

INPUTS = ["options.schema.json", "start_params.schema.json", "free_drive_params.schema.json",
          "stop.schema.json", "lnglat.schema.json", "stop_list.schema.json",
          "stop_ids.schema.json", "avoid_list.schema.json"]
EVENT_TYPES = ["state", "route", "progress", "announcement", "arrive", "approach",
               "left_unfinished", "reroute", "need_route", "faster_route", "speeding",
               "speeding_ended", "connection", "return_to_route", "alternatives", "need_match",
               "probe", "report", "error"]
OBJECTS = ["route.schema.json", "progress.schema.json", "report_body.schema.json",
           "route_request.schema.json", "superroute_body.schema.json", "open_body.schema.json",
           "spath_body.schema.json", "match_body.schema.json", "stop_states.schema.json",
           "stops_left.schema.json", "route_parse.schema.json", "common.schema.json"]
ENUMS = ["mode", "stop_state", "reroute_reason", "route_purpose", "announcement_kind"]
# How the reference shows the shared scalar and point types (their titles are
# type names for code generators).
SHOWN_AS = {"num": "number", "uint": "integer ≥ 0", "int": "integer", "point": "[lng, lat]"}
U64_MAX = 18446744073709551615
I64_MIN, I64_MAX = -9223372036854775808, 9223372036854775807


def load(name):
    with open(os.path.join(HERE, name), encoding="utf-8") as f:
        return json.load(f)


class Schemas:
    """Every schema file by its path relative to this folder."""

    def __init__(self):
        self.files = {}
        for folder, _, names in os.walk(HERE):
            for name in names:
                if name.endswith(".schema.json"):
                    rel = os.path.relpath(os.path.join(folder, name), HERE).replace(os.sep, "/")
                    self.files[rel] = load(rel)

    def resolve(self, ref, base):
        """(file, pointer, schema) that `ref` inside `base` names."""
        path, _, pointer = ref.partition("#")
        target = os.path.normpath(os.path.join(os.path.dirname(base), path)).replace(os.sep, "/") \
            if path else base
        node = self.files[target]
        for part in [p for p in pointer.split("/") if p]:
            node = node[part]
        return target, pointer, node


def anchor(file, pointer=""):
    name = file[:-len(".schema.json")].replace("/", "-").replace("_", "-")
    if pointer.startswith("/$defs/"):
        name += "-" + pointer[len("/$defs/"):].replace("_", "-")
    return name


def md(text):
    """Table cell text: no line breaks or bars."""
    return str(text).replace("|", "\\|").replace("\n", " ")


def compact(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def pretty(value, indent=0, width=100):
    """JSON as the engine writes it, broken over lines only where it is long."""
    text = compact(value)
    if len(text) + indent <= width or not isinstance(value, (dict, list)) or not value:
        return text
    pad = " " * (indent + 2)
    if isinstance(value, dict):
        items = [pad + compact(k) + ":" + pretty(v, indent + 2, width) for k, v in value.items()]
        return "{\n" + ",\n".join(items) + "\n" + " " * indent + "}"
    if all(not isinstance(v, (dict, list)) or len(compact(v)) < 40 for v in value):
        # Short elements: as many to a line as fit.
        lines, line = [], ""
        for v in value:
            piece = compact(v)
            if line and len(pad) + len(line) + len(piece) + 1 > width:
                lines.append(pad + line)
                line = ""
            line += piece + ","
        lines.append(pad + line)
        lines[-1] = lines[-1].rstrip(",")
        return "[\n" + "\n".join(lines) + "\n" + " " * indent + "]"
    return "[\n" + ",\n".join(pad + pretty(v, indent + 2, width) for v in value) + "\n" + \
        " " * indent + "]"


class Writer:
    def __init__(self):
        self.schemas = Schemas()
        self.functions = load("functions.json")["functions"]
        examples = load("examples.json")
        self.answers = examples["answers"]
        self.examples = {e["id"]: e for e in examples["examples"]}
        self.out = []
        self.shown = set()

    def line(self, text=""):
        self.out.append(text)

    # ---- types

    def title_of(self, file, pointer):
        _, _, node = self.schemas.resolve("#" + pointer, file) if pointer else \
            (file, "", self.schemas.files[file])
        return node.get("title", anchor(file, pointer))

    def link(self, file, pointer):
        return "[%s](#%s)" % (self.title_of(file, pointer), anchor(file, pointer))

    def type_of(self, s, file):
        if "x-engine" in s:  # a request body key that the host's "extra" may replace
            return "any JSON (the engine's own: %s)" % self.type_of(s["x-engine"], file)
        if "$ref" in s:
            target, pointer, node = self.schemas.resolve(s["$ref"], file)
            if target == "common.schema.json" and pointer.split("/")[-1] in SHOWN_AS:
                return SHOWN_AS[pointer.split("/")[-1]]
            if pointer.startswith("/properties/"):
                return self.type_of(node, target)
            if pointer == "/$defs/stop_fields":  # the written stop's keys, open for more
                pointer = "/$defs/stop"
            return self.link(target, pointer)
        if "const" in s:
            return "`%s`" % compact(s["const"])
        if "enum" in s:
            return " | ".join("`%s`" % compact(v) for v in s["enum"])
        for key in ("oneOf", "anyOf"):
            if key in s:
                return " or ".join(self.type_of(x, file) for x in s[key])
        if "allOf" in s:
            return " and ".join(self.type_of(x, file) for x in s["allOf"])
        t = s.get("type")
        if t is None:
            return "any JSON"
        types = t if isinstance(t, list) else [t]
        names = []
        for one in types:
            if one == "array":
                if "prefixItems" in s:
                    names.append("[" + ", ".join(self.type_of(x, file)
                                                 for x in s["prefixItems"]) + "]")
                elif isinstance(s.get("items"), dict):
                    names.append("array of " + self.type_of(s["items"], file))
                else:
                    names.append("array")
            else:
                names.append({"number": "number", "integer": "integer", "string": "string",
                              "boolean": "boolean", "null": "null",
                              "object": "object"}.get(one, one))
        return " or ".join(names)

    @staticmethod
    def range_of(s):
        lo, hi = s.get("minimum"), s.get("maximum")
        if lo is None and hi is None:
            return ""
        if (lo, hi) == (0, U64_MAX):
            return "0 … 2⁶⁴−1"
        if (lo, hi) == (I64_MIN, I64_MAX):
            return "64-bit signed"
        return "%s … %s" % ("" if lo is None else lo, "" if hi is None else hi)

    def unit_of(self, s, file):
        if "x-unit" in s:
            return s["x-unit"]
        if "$ref" in s:
            target, pointer, node = self.schemas.resolve(s["$ref"], file)
            if pointer.startswith("/properties/"):
                return self.unit_of(node, target)
        return ""

    def description_of(self, s, file):
        if "description" in s:
            return s["description"]
        if "$ref" in s:
            target, _, node = self.schemas.resolve(s["$ref"], file)
            return node.get("description", "")
        return ""

    # ---- tables

    def rows(self, s, file, prefix, required):
        """(key, schema, required) for an object's keys, nested inline objects
        and arrays of inline objects included."""
        out = []
        for key, prop in s.get("properties", {}).items():
            name = prefix + key
            out.append((name, prop, key in required))
            inner = prop
            suffix = ""
            if prop.get("type") == "array" and isinstance(prop.get("items"), dict):
                inner, suffix = prop["items"], "[]"
            if "properties" in inner and "$ref" not in inner:
                out += self.rows(inner, file, name + suffix + ".", set(inner.get("required", [])))
        return out

    def output_table(self, s, file):
        self.line("| key | type | unit | presence | meaning |")
        self.line("|---|---|---|---|---|")
        for name, prop, req in self.rows(s, file, "", set(s.get("required", []))):
            self.line("| `%s` | %s | %s | %s | %s |" % (
                name, md(self.type_of(prop, file)), md(self.unit_of(prop, file)),
                "always" if req else "optional", md(self.description_of(prop, file))))
        self.line()

    def input_table(self, s, file):
        required = set(s.get("required", []))
        self.line("| # | key | type | unit | default | range | meaning |")
        self.line("|---|---|---|---|---|---|---|")
        for i, (key, prop) in enumerate(s.get("properties", {}).items()):
            default = "**required**" if key in required else \
                ("`%s`" % compact(prop["default"]) if "default" in prop else "")
            self.line("| %d | `%s` | %s | %s | %s | %s | %s |" % (
                i + 1, key, md(self.type_of(prop, file)), md(self.unit_of(prop, file)),
                md(default), md(self.range_of(prop)), md(self.description_of(prop, file))))
        self.line()
        if "prefixItems" in s:
            keys = [p["$ref"].split("/")[-1] for p in s["prefixItems"]]
            need = s.get("minItems", 0)
            self.line("Array form: `[%s]`%s." % (", ".join(keys), (
                ", at least the first %d" % need) if need else ", any number of leading values"))
            self.line()

    # ---- examples

    def render_call(self, call):
        fn, args = call[0], call[1:]
        shown = []
        for a in args:
            if isinstance(a, dict) and set(a) == {"$answer"}:
                shown.append(a["$answer"])
            elif isinstance(a, dict) and set(a) == {"$text"}:
                shown.append(json.dumps(a["$text"], ensure_ascii=False))
            elif a is None:
                shown.append("NULL" if fn in ("kelo_new", "kelo_start_free_drive",
                                              "kelo_language_for") else "NAN")
            elif isinstance(a, bool):
                shown.append("true" if a else "false")
            elif isinstance(a, str) and fn in ("kelo_skip_stop", "kelo_complete_stop",
                                               "kelo_reopen_stop", "kelo_language_for"):
                shown.append(json.dumps(a, ensure_ascii=False))
            else:
                shown.append(compact(a))
        needs_handle = fn not in ("kelo_version", "kelo_language_for", "kelo_route_parse",
                                  "kelo_new")
        text = "%s(%s)" % (fn, ", ".join((["h"] if needs_handle else []) + shown))
        return ("h = " + text) if fn == "kelo_new" else text

    def example(self, ex_id):
        """The whole example: its calls and the output of the last one."""
        ex = self.examples[ex_id]
        if ex_id not in self.shown:
            self.line('<a id="example-%s"></a>' % ex_id.replace("_", "-"))
            self.shown.add(ex_id)
        self.line("*%s* (example `%s`):" % (ex["title"], ex_id))
        self.line()
        self.line("```")
        for call in ex["calls"]:
            self.line(self.render_call(call))
        out = ex.get("output")
        if out is not None:
            self.line("→")
            if ex["calls"][-1][0] == "kelo_journal_take":
                for journal_line in out:
                    self.line(compact(journal_line))
            elif isinstance(out, list) and out and all(isinstance(e, dict) for e in out):
                self.line("[" + ",\n ".join(pretty(e, 1) for e in out) + "]")
            else:
                self.line(pretty(out))
        self.line("```")
        self.line()

    def picked(self, ref):
        """What an x-examples entry points at: an input, events of a type, or a key of them."""
        ex = self.examples[ref["example"]]
        if "input" in ref:
            call = next(c for c in ex["calls"] if c[0] == ref["input"])
            value = call[1]
            if isinstance(value, dict) and set(value) == {"$answer"}:
                value = self.answers[value["$answer"]]
            values = [value]
        elif "event" in ref:
            values = [e for e in ex["output"] if e.get("type") == ref["event"]]
        else:
            values = [ex["output"]]
        if "key" in ref:
            values = [v[ref["key"]] for v in values]
            if "input" in ref:
                values = values[0]
        return values

    def show_refs(self, s):
        for ref in s.get("x-examples", []):
            where = "[%s](#example-%s)" % (ref["example"], ref["example"].replace("_", "-"))
            what = "the input of " + ref["input"] if "input" in ref else \
                ("the %s event" % ref["event"] if "event" in ref else "the result")
            if "key" in ref:
                what = "`%s` of %s" % (ref["key"], what)
            self.line("Example, %s in %s:" % (what, where))
            self.line()
            self.line("```json")
            for v in self.picked(ref):
                self.line(pretty(v))
            self.line("```")
            self.line()

    # ---- sections

    def heading(self, level, text, anchor_id):
        self.line('<a id="%s"></a>' % anchor_id)
        self.line()
        self.line("#" * level + " " + text)
        self.line()

    def schema_section(self, file, level, input_form=False):
        s = self.schemas.files[file]
        self.heading(level, s["title"], anchor(file))
        self.line("Schema: [`docs/schema/%s`](schema/%s)." % (file, file))
        self.line()
        self.line(s["description"])
        self.line()
        if "properties" in s:
            (self.input_table if input_form else self.output_table)(s, file)
        elif s.get("type") == "array" and isinstance(s.get("items"), dict):
            self.line("A JSON array of %s." % self.type_of(s["items"], file))
            self.line()
            items = s["items"]
            if "properties" in items:
                self.output_table(items, file)
        elif "oneOf" in s:
            self.line("One of: " + ", ".join(self.type_of(x, file) for x in s["oneOf"]) + ".")
            self.line()
        self.show_refs(s)
        for name, d in s.get("$defs", {}).items():
            if file == "common.schema.json" and (name in ENUMS or name in ("num", "uint", "int",
                                                                            "stop_fields")):
                continue
            self.heading(level + 1, d.get("title", name), anchor(file, "/$defs/" + name))
            self.line(d.get("description", ""))
            self.line()
            if "properties" in d:
                self.output_table(d, file)
            elif "$ref" in d:
                _, _, target = self.schemas.resolve(d["$ref"], file)
                self.output_table(target, file)

    def functions_section(self):
        self.heading(2, "Functions", "functions")
        self.line("Every command takes the handle and its input and returns a newly allocated "
                  "[event array](#events) that the host frees with `kelo_free_string`. A command "
                  "that cannot run returns one [error event](#events-error) and changes nothing.")
        self.line()
        for f in self.functions:
            self.heading(3, "`%s`" % f["name"], f["name"])
            self.line("```c")
            self.line(f["signature"] + ";")
            self.line("```")
            self.line()
            self.line(f["summary"])
            self.line()
            if f["args"]:
                self.line("| argument | type | unit | meaning |")
                self.line("|---|---|---|---|")
                for a in f["args"]:
                    meaning = a["description"]
                    if "schema" in a:
                        meaning += " See " + self.link(a["schema"], "") + "."
                    self.line("| `%s` | %s | %s | %s |" % (a["name"], md(a["type"]),
                                                           md(a.get("unit", "")), md(meaning)))
                self.line()
            result = f["returns"]
            if "result" in f:
                result += " See " + self.link(f["result"], "") + "."
            self.line("Returns: " + result)
            self.line()
            if f.get("errors"):
                self.line("Error messages: " + ", ".join('"%s"' % e for e in f["errors"]) + ".")
                self.line()
            for ex_id in f["examples"]:
                self.example(ex_id)

    def events_section(self):
        self.heading(2, "Events", "events")
        s = self.schemas.files["events.schema.json"]
        self.line(s["description"] + " " + self.schemas.files["event.schema.json"]["description"])
        self.line()
        self.line("| type | when |")
        self.line("|---|---|")
        for t in EVENT_TYPES:
            file = "events/%s.schema.json" % t
            first = self.schemas.files[file]["description"].split(". ")[0].rstrip(".") + "."
            self.line("| [`%s`](#%s) | %s |" % (t, anchor(file), md(first)))
        self.line()
        for t in EVENT_TYPES:
            self.schema_section("events/%s.schema.json" % t, 3)

    def enums_section(self):
        self.heading(3, "Enumerations", "enumerations")
        common = self.schemas.files["common.schema.json"]["$defs"]
        for name in ENUMS:
            d = common[name]
            self.line('<a id="%s"></a>' % anchor("common.schema.json", "/$defs/" + name))
            self.line()
            self.line("**%s**: %s" % (d["title"], d["description"]))
            self.line()

    def answers_section(self):
        self.heading(2, "Answers used in the examples", "answers")
        self.line("Routing and matching answers as a service would send them; the examples pass "
                  "them by name. Shapes are polylines with six decimals.")
        self.line()
        for name, a in self.answers.items():
            self.line('<a id="answer-%s"></a>' % name.lower().replace("_", "-"))
            self.line()
            self.line("`%s`:" % name)
            self.line()
            self.line("```json")
            self.line(pretty(a))
            self.line("```")
            self.line()

    def write(self):
        self.line("# kelo reference")
        self.line()
        self.line("<!-- Generated by docs/schema/generate.py from docs/schema/. Do not edit by "
                  "hand: change the schemas, functions.json or examples.json and run the script. "
                  "-->")
        self.line()
        self.line(INTRO)
        self.line()
        self.functions_section()
        self.heading(2, "Inputs", "inputs")
        self.line("The JSON texts the host passes in. Records are matched by exact key; unknown "
                  "keys are ignored; a key given twice is refused; missing keys take their "
                  "defaults; each record may also be given as an array of its values in the "
                  "order of the # column. A text that does not decode is refused with an "
                  "[error event](#events-error) naming the input.")
        self.line()
        for file in INPUTS:
            self.schema_section(file, 3, input_form=True)
        self.events_section()
        self.heading(2, "Objects", "objects")
        self.line("The larger objects the events carry, the query results, and shared types.")
        self.line()
        for file in OBJECTS:
            self.schema_section(file, 3)
        self.enums_section()
        self.answers_section()
        missing = set(self.examples) - self.shown
        if missing:
            raise SystemExit("examples no function shows: " + ", ".join(sorted(missing)))
        text = "\n".join(self.out).rstrip("\n") + "\n"
        anchors = set(re.findall(r'<a id="([^"]+)"></a>', text))
        broken = sorted(set(re.findall(r"\]\(#([^)]+)\)", text)) - anchors)
        if broken:
            raise SystemExit("links to no anchor: " + ", ".join(broken))
        return text


INTRO = """Every input the host passes to libkelo.so and every output it reads back,
field by field: the 29 functions, the input records, the events, and the objects
inside them. The JSON Schemas (draft 2020-12) in [`docs/schema/`](schema/) say the
same in machine-readable form; [`integration.md`](integration.md) tells how a host
drives a whole run.

How to read it:

- **Units** are in the unit column and in each key's suffix: `_m` metres, `_s`
  seconds, `_ms` milliseconds of the host's clock, `_kph` km/h, `_deg` and
  angles in degrees (clockwise from north), `_hz` per second. Fix speeds are in
  m/s; options that compare with them (`arrive_speed`, `against_speed`,
  `calm_speed`) too. Positions are degrees, longitude first in arrays.
- **Numbers** in outputs: *integer* values (indexes, ids, counts, times in ms,
  stop numbers, order ids, rounded report figures) are written without a
  decimal point; *number* values are doubles, always written with a decimal
  point or an exponent (`3.0`, `0.00001`, `1e+16`), and written as `null` when
  not finite (NaN or infinite). Read every *number* as a nullable double.
- **Presence** in outputs: *always* keys are in every object (some may be
  `null`, as their type says); *optional* keys are left out when absent, as
  their meaning says. No output object has other keys than those listed,
  except the request bodies, which carry the host's `extra` keys.
- Every output object has its keys in ascending byte order; the text is
  compact. Non-ASCII text may come raw (UTF-8) or escaped.
- **Inputs**: unknown keys are ignored, a key given twice is refused, keys not
  given take the default shown; *required* keys must be given.
- **Examples** are run through the library by the tests and show its exact
  output. JSON inputs are shown as the JSON text to pass, plain-text inputs
  (stop ids, locales) as C string literals, `NAN` for an unknown number, and
  the routing answers by the names listed under [Answers](#answers)."""


def main():
    text = Writer().write()
    if sys.argv[1:] == ["--check"]:
        with open(REFERENCE, encoding="utf-8") as f:
            if f.read() != text:
                sys.exit("docs/reference.md is out of date: run python3 docs/schema/generate.py")
        return
    if sys.argv[1:]:
        sys.exit(__doc__)
    with open(REFERENCE, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
