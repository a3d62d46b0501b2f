"""kelo/types.py against the schemas it is generated from.

    python3 -m unittest discover -s bindings/python
"""
import json
import os
import shutil
import tempfile
import unittest

import generate_types


class Generated(unittest.TestCase):
    def test_the_types_are_those_the_schemas_give(self):
        with open(generate_types.OUTPUT, encoding="utf-8") as f:
            self.assertEqual(f.read(), generate_types.generate(),
                             "kelo/types.py is out of date: run generate_types.py")

    def test_names_come_from_types_and_files_and_both_pair_forms_are_tuples(self):
        # Other titles, and the positions written as items with two elements
        # instead of prefixItems: the same types.
        with tempfile.TemporaryDirectory() as tmp:
            folder = os.path.join(tmp, "schema")
            shutil.copytree(generate_types.SCHEMA, folder)
            for root, _, names in os.walk(folder):
                for name in names:
                    if not name.endswith(".schema.json"):
                        continue
                    path = os.path.join(root, name)
                    with open(path, encoding="utf-8") as f:
                        schema = json.load(f)
                    retitle(schema)
                    point = schema.get("$defs", {}).get("point")
                    if name == "common.schema.json":
                        num = point["prefixItems"][0]
                        for key in ("prefixItems", "items", "minItems"):
                            del point[key]
                        point.update(items=num, minItems=2, maxItems=2)
                    with open(path, "w", encoding="utf-8") as f:
                        json.dump(schema, f)
            text = generate_types.generate(folder)
        with open(generate_types.OUTPUT, encoding="utf-8") as f:
            self.assertEqual(text, f.read())
        self.assertIn("class NeedRouteEvent(TypedDict):", text)
        self.assertIn("    shape: List[Tuple[float, float]]", text)


def retitle(node):
    if isinstance(node, dict):
        if isinstance(node.get("title"), str):
            node["title"] = "Some other " + node["title"]
        for value in node.values():
            retitle(value)
    elif isinstance(node, list):
        for value in node:
            retitle(value)


if __name__ == "__main__":
    unittest.main()
