"""The declaration generator on small schema folders: the forms of the same
thing that the schemas may take (a position as prefixItems or as items with
minItems = maxItems = 2, nullability as a type list or a oneOf with null) give
the same TypeScript, and event interfaces are named after their "type"
constant whatever their title says.

    python3 -m unittest bindings/wasm/test/gen_types_test.py
"""
import json
import re
import tempfile
import unittest
from pathlib import Path

import importlib.util

HERE = Path(__file__).resolve().parent
found = importlib.util.spec_from_file_location("gen_types", HERE.parent / "gen_types.py")
gen_types = importlib.util.module_from_spec(found)
found.loader.exec_module(gen_types)

NUM = {"type": "number"}


def event(type_name, title, properties, required):
    return {
        "title": title,
        "type": "object",
        "properties": {**properties, "type": {"const": type_name}},
        "required": [*required, "type"],
        "additionalProperties": False,
    }


def generate(common_point, events):
    with tempfile.TemporaryDirectory() as d:
        root = Path(d)
        (root / "events").mkdir()
        (root / "common.schema.json").write_text(json.dumps({"$defs": {
            "num": {"type": ["number", "null"]},
            "point": common_point,
            "mode": {"enum": ["idle", "guiding"]},
        }}))
        refs = []
        for name, schema in events.items():
            (root / "events" / f"{name}.schema.json").write_text(json.dumps(schema))
            refs.append({"$ref": f"events/{name}.schema.json"})
        (root / "event.schema.json").write_text(json.dumps({"oneOf": refs}))
        return gen_types.Generator(root).generate("// api")


def squeeze(text):
    return re.sub(r"\s+", " ", text)


class GenTypesTest(unittest.TestCase):
    EVENTS = {
        "need_route": event("need_route", "The \"need_route\" event, asking the host for a route",
                            {"id": {"type": "integer"},
                             "at": {"$ref": "../common.schema.json#/$defs/point"},
                             "reason": {"oneOf": [{"type": "string"}, {"type": "null"}]}},
                            ["id", "at", "reason"]),
        "state": event("state", "state", {"state": {"$ref": "../common.schema.json#/$defs/mode"},
                                          "left_m": {"$ref": "../common.schema.json#/$defs/num"}},
                       ["state"]),
    }

    def test_both_forms_of_a_position_are_a_tuple(self):
        prefix = generate({"type": "array", "prefixItems": [NUM, NUM], "items": False, "minItems": 2},
                          self.EVENTS)
        items = generate({"type": "array", "items": NUM, "minItems": 2, "maxItems": 2}, self.EVENTS)
        self.assertIn("at: [number, number];", prefix)
        self.assertEqual(prefix, items)

    def test_events_are_a_union_named_by_type(self):
        out = squeeze(generate({"type": "array", "items": NUM, "minItems": 2, "maxItems": 2}, self.EVENTS))
        self.assertIn("export type Event = | NeedRouteEvent | StateEvent;", out)
        self.assertIn('export interface NeedRouteEvent { id: number; at: [number, number]; '
                      'reason: string | null; type: "need_route"; }', out)
        self.assertIn('export interface StateEvent { state: Mode; left_m?: number | null; type: "state"; }', out)
        self.assertIn('export type Mode = "idle" | "guiding";', out)

    def test_a_clash_of_names_is_an_error(self):
        events = {**self.EVENTS, "state_again": event("state", "x", {}, [])}
        with self.assertRaises(SystemExit) as caught:
            generate({"type": "array", "items": NUM}, events)
        self.assertIn("StateEvent", str(caught.exception))


if __name__ == "__main__":
    unittest.main()
