"""The JSON Schemas of docs/schema/ against what libkelo.so really writes.

    KELO_LIBRARY=build/release/libkelo.so KELO_BUILD=build/release \\
        /usr/bin/python3 -m unittest discover -s tests/schema -v

KELO_BUILD is the build folder holding tools/kelo-sim and the whole-drive test
programs (tests/controller_drive_test, tests/interface_long_drive_test).

- Every event of whole drives (the whole-drive tests, the simulator's demo
  drive and a drive over every fixture, the small drives of drives.py and the
  examples) validates against the schema of its type, and every event type
  the engine can emit is seen at least once.
- The defaults of the options schema are the options a fresh controller
  writes in its journal header, and the array form follows the schema's order.
- Every example of the reference gives the output shown, and every input and
  output it shows validates against its schema.

Integers are checked strictly: 3.0 where an integer belongs fails.
"""
import glob
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

import jsonschema

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
SCHEMA_DIR = os.path.join(ROOT, "docs", "schema")
FIXTURES = os.path.join(ROOT, "tests", "data", "fixtures")
BUILD = os.environ.get("KELO_BUILD", os.path.join(ROOT, "build", "release"))
sys.path[:0] = [HERE, os.path.join(ROOT, "bindings", "python")]

import drives  # noqa: E402
import examples  # noqa: E402
import kelo  # noqa: E402

# The simulator's demo drive, as scripts/demo plays it.
DEMO_DRIVE = ["--tunnel", "1.7-2.9", "--detour", "12.4", "--offline", "12.35-12.6", "--noise", "4",
              "--seed", "3"]
WHOLE_DRIVE_TESTS = ["tests/controller_drive_test", "tests/interface_long_drive_test"]

# An integer is a JSON number written without a fraction: Python's int. The
# standard checker would take 3.0 as well.
_TYPES = jsonschema.Draft202012Validator.TYPE_CHECKER.redefine(
    "integer", lambda checker, x: isinstance(x, int) and not isinstance(x, bool))
Validator = jsonschema.validators.extend(jsonschema.Draft202012Validator, type_checker=_TYPES)


class Schemas:
    def __init__(self, folder=SCHEMA_DIR):
        self.folder = folder
        self.store = {}
        for path in glob.glob(os.path.join(folder, "**", "*.schema.json"), recursive=True):
            with open(path, encoding="utf-8") as f:
                self.store[self.uri(os.path.relpath(path, folder))] = json.load(f)
        self._validators = {}

    def uri(self, rel):
        return "file://" + os.path.join(self.folder, rel)

    def schema(self, rel):
        return self.store[self.uri(rel)]

    def validator(self, rel):
        if rel not in self._validators:
            uri = self.uri(rel)
            resolver = jsonschema.RefResolver(uri, self.store[uri], store=self.store)
            self._validators[rel] = Validator(self.store[uri], resolver=resolver)
        return self._validators[rel]

    def errors(self, rel, instance):
        return ["%s at %s" % (e.message[:300], "/".join(str(p) for p in e.absolute_path))
                for e in self.validator(rel).iter_errors(instance)]

    def event_types(self):
        return sorted(os.path.basename(k)[:-len(".schema.json")] for k in self.store
                      if "/events/" in k)


SCHEMAS = Schemas()


def engine_event_types():
    """The "type" names the engine's event writer knows, read from its source."""
    names = set()
    for path in glob.glob(os.path.join(ROOT, "engine", "src", "**", "*.cpp"), recursive=True):
        with open(path, encoding="utf-8") as f:
            names |= set(re.findall(r'\(const ev::\w+&\)\s*const\s*\{\s*return\s*"(\w+)"',
                                    f.read()))
    return names


def lines_of_arrays(text):
    """The event arrays of a text with one array per line."""
    return [json.loads(line) for line in text.splitlines() if line.startswith("[")]


def run(cmd, **kwargs):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, **kwargs).stdout


class Corpus:
    """Every event of the drives, with where it came from."""

    def __init__(self):
        self.events = []  # (source, event)

    def add(self, source, events):
        self.events += [(source, e) for e in events]

    def add_arrays(self, source, arrays):
        for array in arrays:
            self.add(source, array)


def build_corpus():
    corpus = Corpus()
    # The whole-drive tests, each result logged by the test host.
    for rel in WHOLE_DRIVE_TESTS:
        program = os.path.join(BUILD, rel)
        with tempfile.TemporaryDirectory() as tmp:
            log = os.path.join(tmp, "events.jsonl")
            run([program, "--gtest_brief=1"], env=dict(os.environ, KELO_EVENT_LOG=log))
            with open(log, encoding="utf-8") as f:
                corpus.add_arrays(os.path.basename(rel), lines_of_arrays(f.read()))
    # The simulator: its demo drive and a drive over every fixture.
    sim = os.path.join(BUILD, "tools", "kelo-sim")
    corpus.add_arrays("kelo-sim demo", lines_of_arrays(run([sim, "--json"] + DEMO_DRIVE)))
    for fixture in sorted(glob.glob(os.path.join(FIXTURES, "*.json"))):
        corpus.add_arrays("kelo-sim " + os.path.basename(fixture),
                          lines_of_arrays(run([sim, "--json", fixture])))
    corpus.add_arrays("kelo-sim continuous stops",
                      lines_of_arrays(run([sim, "--json", "--continuous", "--all", os.path.join(
                          FIXTURES, "berlin_three_legs_no_maneuvers.json")])))
    # Small drives for the events long drives rarely show.
    for drive in drives.ALL:
        corpus.add("drives." + drive.__name__, drive())
    data = examples.load()
    for ex in data["examples"]:
        corpus.add("example " + ex["id"], examples.run(ex, data["answers"])[1])
    return corpus


class Events(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.corpus = build_corpus()

    def test_every_event_of_the_drives_fits_the_schema_of_its_type(self):
        known = set(SCHEMAS.event_types())
        failures, checked = [], 0
        # Identical texts (most progress events of a standstill) are checked once.
        seen = set()
        for source, event in self.corpus.events:
            text = json.dumps(event, sort_keys=False)
            if text in seen:
                continue
            seen.add(text)
            t = event.get("type") if isinstance(event, dict) else None
            if t not in known:
                failures.append("%s: an event of no known type: %s" % (source, text[:200]))
                continue
            checked += 1
            for error in SCHEMAS.errors("events/%s.schema.json" % t, event):
                failures.append("%s: %s event: %s" % (source, t, error))
            if len(failures) > 20:
                break
        self.assertEqual(failures, [], "\n".join(failures[:20]))
        self.assertGreater(checked, 1000)

    def test_every_event_type_is_seen(self):
        seen = {e.get("type") for _, e in self.corpus.events}
        self.assertEqual(sorted(set(SCHEMAS.event_types()) - seen), [],
                         "event types no drive showed")

    def test_the_schemas_know_every_event_type_the_engine_writes(self):
        engine = engine_event_types()
        self.assertGreaterEqual(len(engine), 18, "the event writer's type names were not found")
        self.assertEqual(sorted(engine - set(SCHEMAS.event_types())), [])
        self.assertEqual(sorted(set(SCHEMAS.event_types()) - engine), ["error"])


class HostExtras(unittest.TestCase):
    """The request bodies carry the host's "extra" keys over the engine's own,
    with whatever values they have, and still fit their schemas."""

    def test_bodies_with_extra_keys_fit_their_schemas(self):
        events = drives.host_extras()
        routes = [e for e in events if e["type"] == "need_route"]
        matches = [e for e in events if e["type"] == "need_match"]
        self.assertEqual(len(routes), 2)  # the start and the changed avoid list
        self.assertTrue(matches)
        for e in routes:
            self.assertEqual(e["request"]["extra"], drives.ROUTE_EXTRA)
            self.assertEqual(e["open_body"]["alternatives"], 7)
            self.assertEqual(e["open_body"]["units"], ["miles"])
            self.assertEqual(e["open_body"]["session"], 3)
            self.assertEqual(e["spath_body"]["directions_type"], "none")
            self.assertEqual(e["open_body"]["turn_lanes"], True)  # the engine's wins
        self.assertEqual(routes[0]["spath_body"]["costing_options"],
                         drives.ROUTE_EXTRA["costing_options"])
        self.assertEqual(routes[1]["spath_body"]["costing_options"]["auto"],
                         {"exclude_unpaved": True, "top_speed": 90, "use_tolls": 0})
        for e in matches:
            self.assertEqual(e["body"]["units"], 1)
            self.assertEqual(e["body"]["costing"], {"name": "auto"})
        for e in routes + matches:
            self.assertEqual(SCHEMAS.errors("events/%s.schema.json" % e["type"], e), [])

    def test_the_engines_own_keys_stay_typed(self):
        """Where the engine's value always wins, a wrong value is refused."""
        e = [e for e in drives.host_extras() if e["type"] == "need_route"][0]
        for body, key, value in [("open_body", "turn_lanes", False),
                                 ("spath_body", "nav_attributes", 1)]:
            with self.subTest(body=body, key=key):
                changed = json.loads(json.dumps(e))
                changed[body][key] = value
                self.assertNotEqual(SCHEMAS.errors("events/need_route.schema.json", changed), [])


class Options(unittest.TestCase):
    def header_options(self, options):
        with kelo.Controller(options) as nav:
            nav.journal(True)
            header = json.loads(nav.journal_take().splitlines()[0])
        return header["options"]

    def test_the_schema_defaults_are_a_fresh_controllers_options(self):
        props = SCHEMAS.schema("options.schema.json")["properties"]
        defaults = {k: p["default"] for k, p in props.items()}
        written = self.header_options(None)
        self.assertEqual(sorted(written), sorted(defaults))
        for key in defaults:
            self.assertTrue(examples.same(written[key], defaults[key]),
                            "%s: the engine writes %r, the schema says %r"
                            % (key, written[key], defaults[key]))
        self.assertEqual(SCHEMAS.errors("options.schema.json", written), [])

    def test_the_array_form_follows_the_schemas_order(self):
        schema = SCHEMAS.schema("options.schema.json")
        order = [p["$ref"].split("/")[-1] for p in schema["prefixItems"]]
        self.assertEqual(order, list(schema["properties"]))
        # A value unlike every default in each place: each lands on its key.
        values = []
        for i, key in enumerate(order):
            d = schema["properties"][key]["default"]
            values.append(not d if isinstance(d, bool) else "saving" if key == "power"
                          else d + 1000 + i if isinstance(d, int) else d + 1000.5 + i)
        self.assertEqual(SCHEMAS.errors("options.schema.json", values), [])
        written = self.header_options(values)
        for key, value in zip(order, values):
            self.assertTrue(examples.same(written[key], value), key)


class Examples(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.data = examples.load()
        with open(os.path.join(SCHEMA_DIR, "functions.json"), encoding="utf-8") as f:
            cls.functions = {fn["name"]: fn for fn in json.load(f)["functions"]}

    def test_every_example_gives_the_output_shown(self):
        for ex in self.data["examples"]:
            with self.subTest(ex["id"]):
                got, _ = examples.run(ex, self.data["answers"])
                self.assertTrue(examples.same(got, ex["output"]),
                                "%s gives\n%s" % (ex["id"], json.dumps(got)))

    def test_inputs_and_results_of_the_examples_fit_their_schemas(self):
        for ex in self.data["examples"]:
            out = ex["output"]
            refused = isinstance(out, list) and len(out) == 1 and out[0].get("type") == "error"
            for i, call in enumerate(ex["calls"]):
                fn = self.functions[call[0]]
                args = [a for a in fn["args"] if a["name"] != "h"]
                for arg, value in zip(args, call[1:]):
                    if "schema" in arg and value is not None and not (
                            isinstance(value, dict) and "$text" in value):
                        with self.subTest(ex["id"], call=call[0]):
                            errors = SCHEMAS.errors(arg["schema"], value)
                            if refused and i + 1 == len(ex["calls"]):
                                # What the engine refuses, the schema refuses.
                                self.assertNotEqual(errors, [])
                            else:
                                self.assertEqual(errors, [])
            last = self.functions[ex["calls"][-1][0]]
            if "result" in last:
                with self.subTest(ex["id"], result=last["name"]):
                    self.assertEqual(SCHEMAS.errors(last["result"], ex["output"]), [])

    def test_what_each_schema_shows_fits_it(self):
        ids = {ex["id"]: ex for ex in self.data["examples"]}
        for rel in sorted(os.path.relpath(u[len("file://"):], SCHEMA_DIR) for u in SCHEMAS.store):
            schema = SCHEMAS.schema(rel)
            for ref in schema.get("x-examples", []):
                with self.subTest(rel, example=ref["example"]):
                    ex = ids[ref["example"]]
                    if "input" in ref:
                        call = next(c for c in ex["calls"] if c[0] == ref["input"])
                        values = [call[1][ref["key"]] if "key" in ref else call[1]]
                    else:
                        values = [e for e in ex["output"] if e.get("type") == ref["event"]] \
                            if "event" in ref else [ex["output"]]
                        if "key" in ref:
                            values = [v[ref["key"]] for v in values]
                    if ref.get("each"):  # a list whose elements the schema describes
                        values = [x for v in values for x in v]
                    self.assertTrue(values)
                    for v in values:
                        self.assertEqual(SCHEMAS.errors(rel, v), [])

    def test_every_function_has_an_entry_and_its_examples_exist(self):
        with open(os.path.join(ROOT, "interface", "include", "kelo.h"), encoding="utf-8") as f:
            header = f.read()
        exported = re.findall(r"^KELO_API[^(]*?\b(kelo_\w+)\(", header, re.M)
        self.assertEqual(exported, list(self.functions))
        # Each function's comment points to its entry in the reference.
        for name in exported:
            self.assertRegex(header, r"docs/reference\.md#%s \*/\nKELO_API[^(]*\b%s\(" % (
                name, name))
        ids = {ex["id"] for ex in self.data["examples"]}
        for fn in self.functions.values():
            self.assertLessEqual(set(fn["examples"]), ids, fn["name"])


def subschemas(node, where=""):
    """(where, schema) for every schema object inside a schema file."""
    if isinstance(node, dict):
        yield where, node
        for key, value in node.items():
            if key in ("properties", "$defs", "dependentRequired"):
                for name, sub in value.items():
                    yield from subschemas(sub, "%s/%s/%s" % (where, key, name))
            elif key in ("items", "additionalProperties", "x-engine"):
                yield from subschemas(value, where + "/" + key)
            elif key in ("prefixItems", "oneOf", "anyOf", "allOf"):
                for i, sub in enumerate(value):
                    yield from subschemas(sub, "%s/%s/%d" % (where, key, i))


class SchemaFiles(unittest.TestCase):
    def test_titles_are_distinct_type_names(self):
        """Code generators name their types after the titles."""
        seen = {}
        for uri, schema in SCHEMAS.store.items():
            for where, sub in subschemas(schema):
                if "title" in sub:
                    title = sub["title"]
                    self.assertRegex(title, r"^[A-Z][A-Za-z0-9]*$", uri + where)
                    self.assertNotIn(title, seen, "%s%s and %s" % (uri, where, seen.get(title)))
                    seen[title] = uri + where
        self.assertGreater(len(seen), 40)

    def test_positions_and_spans_are_closed_tuples(self):
        """Each fixed-length array lists its elements and allows no more, so
        that generators give a tuple type."""
        tuples = 0
        for uri, schema in SCHEMAS.store.items():
            for where, sub in subschemas(schema):
                if "prefixItems" in sub:
                    tuples += 1
                    self.assertIs(sub.get("items"), False, uri + where)
                    if sub.get("type") == "array":  # not an input record's array form
                        n = len(sub["prefixItems"])
                        self.assertEqual((sub.get("minItems"), sub.get("maxItems")), (n, n),
                                         uri + where)
        self.assertGreaterEqual(tuples, 4)

    def test_every_schema_is_a_valid_draft_2020_12_schema(self):
        for uri, schema in SCHEMAS.store.items():
            with self.subTest(uri):
                jsonschema.Draft202012Validator.check_schema(schema)
                SCHEMAS.validator(os.path.relpath(uri[len("file://"):], SCHEMA_DIR))


if __name__ == "__main__":
    unittest.main()
