"""Runs the examples of docs/schema/examples.json through libkelo.so.

Each example is a list of calls on one fresh controller; the result of its
last call is the example's output. The calls name the C functions; their
arguments are those after the handle:

  - a JSON input (options, parameters, stops, lists, answers) is given as the
    JSON value itself and passed as compact text; {"$answer": NAME} stands for
    one of the file's routing or matching answers and {"$text": "..."} for a
    text passed as it is (for example one that is not JSON);
  - a plain-text input (a stop id, a locale) is a JSON string;
  - numbers are numbers; null stands for NaN (an unknown speed, course or
    accuracy) or a NULL text.

Results are compared as parsed JSON with integers and doubles told apart
(3 is not 3.0), so the output shown in the reference is the output the
library gives. A journal is compared line by line, each line parsed.

    python3 tests/schema/examples.py --record   # rewrite every output (then review the diff)
"""
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
EXAMPLES = os.path.join(ROOT, "docs", "schema", "examples.json")
sys.path.insert(0, os.path.join(ROOT, "bindings", "python"))

import kelo  # noqa: E402

# The commands whose input is JSON text, and the exports they call.
_JSON_INPUT = {"kelo_start": "start", "kelo_start_free_drive": "start_free_drive",
               "kelo_set_stops": "set_stops", "kelo_set_avoid": "set_avoid",
               "kelo_complete_stops": "complete_stops"}
_PLAIN = {"kelo_skip_stop": "skip_stop", "kelo_complete_stop": "complete_stop",
          "kelo_reopen_stop": "reopen_stop"}
_NO_ARGS = {"kelo_stop": "stop", "kelo_accept_faster": "accept_faster",
            "kelo_reports_off": "reports_off", "kelo_stop_states": "stop_states",
            "kelo_stops_left": "stops_left"}
_NUMBERS = {"kelo_update": "update", "kelo_tick": "tick", "kelo_motion": "motion",
            "kelo_route_failed": "route_failed", "kelo_match_failed": "match_failed",
            "kelo_choose_alternative": "choose_alternative"}
_ANSWERS = {"kelo_route_answer": "route_answer", "kelo_match_answer": "match_answer"}


def load(path=EXAMPLES):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def text_of(value, answers):
    """The text a JSON argument stands for; None for null."""
    if value is None:
        return None
    if isinstance(value, dict) and set(value) == {"$answer"}:
        value = answers[value["$answer"]]
    elif isinstance(value, dict) and set(value) == {"$text"}:
        return value["$text"]
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"), allow_nan=False)


def journal_lines(text):
    return [json.loads(line) for line in text.splitlines()]


def run(example, answers, library=None):
    """Runs one example; returns the result of its last call (parsed JSON, a
    text, a list of journal lines, or None) and every event of its calls."""
    nav = None
    result = None
    events = []
    try:
        for call in example["calls"]:
            fn, args = call[0], call[1:]
            if fn == "kelo_version":
                result = kelo.version(library)
            elif fn == "kelo_language_for":
                result = kelo.language_for(args[0], library)
            elif fn == "kelo_route_parse":
                result = kelo.route_parse(text_of(args[0], answers), library)
            elif fn == "kelo_new":
                nav = kelo.Controller(text_of(args[0] if args else None, answers), library)
                result = None
            elif fn == "kelo_free":
                nav.close()
                result = None
            elif fn == "kelo_journal":
                nav.journal(args[0])
                result = None
            elif fn == "kelo_journal_take":
                result = journal_lines(nav.journal_take())
            elif fn in _JSON_INPUT:
                result = getattr(nav, _JSON_INPUT[fn])(text_of(args[0], answers))
            elif fn in _PLAIN:
                result = getattr(nav, _PLAIN[fn])(args[0])
            elif fn in _NO_ARGS:
                result = getattr(nav, _NO_ARGS[fn])()
            elif fn in _NUMBERS:
                result = getattr(nav, _NUMBERS[fn])(*args)
            elif fn in _ANSWERS:
                result = getattr(nav, _ANSWERS[fn])(args[0], text_of(args[1], answers))
            else:
                raise ValueError("unknown function in an example: " + fn)
            if fn not in ("kelo_stop_states", "kelo_stops_left", "kelo_route_parse") \
                    and isinstance(result, list) and all(isinstance(e, dict) and "type" in e
                                                        for e in result):
                events.extend(result)
    finally:
        if nav is not None:
            nav.close()
    return result, events


def same(a, b):
    """Equal JSON with integers, doubles and booleans told apart."""
    if type(a) is not type(b):
        return False
    if isinstance(a, dict):
        return list(a) == list(b) and all(same(a[k], b[k]) for k in a)
    if isinstance(a, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return a == b


def record(path=EXAMPLES):
    """Runs every example and writes its output back into the file."""
    data = load(path)
    for example in data["examples"]:
        example["output"], _ = run(example, data["answers"])
    with open(path, "w", encoding="utf-8") as f:
        f.write(dump(data))


def dump(data):
    """The examples file as it is kept: one call per line, outputs compact."""
    def compact(v):
        return json.dumps(v, ensure_ascii=False, separators=(",", ":"))
    lines = ["{", '  "answers": {']
    names = list(data["answers"])
    for i, name in enumerate(names):
        lines.append("    %s: %s%s" % (compact(name), compact(data["answers"][name]),
                                       "," if i + 1 < len(names) else ""))
    lines += ["  },", '  "examples": [']
    for i, ex in enumerate(data["examples"]):
        lines.append("    {")
        for key in ex:
            if key == "calls":
                lines.append('      "calls": [')
                for j, call in enumerate(ex["calls"]):
                    lines.append("        %s%s" % (compact(call),
                                                  "," if j + 1 < len(ex["calls"]) else ""))
                lines.append("      ],")
            else:
                lines.append("      %s: %s," % (compact(key), compact(ex[key])))
        lines[-1] = lines[-1].rstrip(",")
        lines.append("    }" + ("," if i + 1 < len(data["examples"]) else ""))
    lines += ["  ]", "}"]
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    if sys.argv[1:] == ["--record"]:
        record()
    else:
        sys.exit(__doc__)
