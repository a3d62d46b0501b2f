"""Tests of the Python binding against a built libkelo.so.

    KELO_LIBRARY=build/release/libkelo.so python3 -m unittest discover -s bindings/python

The version is checked against the kelo_version.h the library was built with:
the one in KELO_VERSION_HEADER, else include/kelo_version.h of the build
folder that holds the library (or of the prefix it is installed in).
"""
import gc
import json
import math
import os
import re
import unittest

import kelo

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "data",
                        "fixtures")


def header_version(library):
    """KELO_VERSION_STRING and the three numbers of the generated kelo_version.h."""
    folder = os.path.dirname(os.path.abspath(library.path))
    candidates = [os.environ.get("KELO_VERSION_HEADER"),
                  os.path.join(folder, "include", "kelo_version.h"),
                  os.path.join(folder, "..", "include", "kelo_version.h")]
    path = next((p for p in candidates if p and os.path.isfile(p)), None)
    if path is None:
        raise AssertionError("kelo_version.h not found; set KELO_VERSION_HEADER to its path")
    with open(path, encoding="utf-8") as f:
        macros = dict(re.findall(r"^#define (KELO_VERSION_\w+) (.+)$", f.read(), re.M))
    numbers = tuple(int(macros["KELO_VERSION_" + part]) for part in ("MAJOR", "MINOR", "PATCH"))
    return json.loads(macros["KELO_VERSION_STRING"]), numbers


def fixture(name):
    with open(os.path.join(FIXTURES, name), encoding="utf-8") as f:
        return f.read()


class CountingLibrary(kelo.Library):
    """The library with every returned text and every free written down."""

    def __init__(self):
        super().__init__()
        self.log, self.handles_freed = [], []
        for name in dir(self):
            fn = getattr(self, name)
            if name.startswith("kelo_") and getattr(fn, "restype", None) is kelo.ctypes.c_void_p \
                    and name != "kelo_new":
                setattr(self, name, self._recording(fn))
        real_free, real_free_handle = self.kelo_free_string, self.kelo_free

        def free_string(p):
            self.log.append(("freed", p))
            real_free(p)

        def free(h):
            self.handles_freed.append(h)
            real_free_handle(h)

        self.kelo_free_string, self.kelo_free = free_string, free

    def _recording(self, fn):
        def call(*args):
            p = fn(*args)
            self.log.append(("returned", p))
            return p
        return call


def of_type(events, t):
    return [e for e in events if e["type"] == t]


class Strings(unittest.TestCase):
    def test_every_returned_text_is_freed_once_and_the_version_never(self):
        lib = CountingLibrary()
        text, numbers = header_version(lib)
        self.assertEqual(kelo.version(lib), text)
        self.assertEqual(text, "%d.%d.%d" % numbers)
        with kelo.Controller(None, lib) as nav:
            nav.start({"from": {"lng": 13.43, "lat": 52.52}, "stops": [
                {"id": "end", "at": {"lng": 13.434, "lat": 52.5198}}]})
            nav.route_answer(1, fixture("berlin_one_leg.json"))
            nav.update(1000, 13.4343, 52.5180, 5.0, 280.0, 5.0)
            nav.tick(2000)
            nav.journal(True)
            nav.journal_take()
            nav.stop_states()
            nav.stops_left()
            nav.skip_stop("nothing")
            nav.stop()
        kelo.language_for("de_AT", lib)
        kelo.route_parse("{}", lib)
        # Each text is freed once, right after it came back (the allocator may
        # hand the same address out again later).
        returned = [p for what, p in lib.log if what == "returned"]
        self.assertEqual(len(returned), 11)
        self.assertNotIn(None, returned)
        self.assertEqual(lib.log, [(what, p) for p in returned for what in ("returned", "freed")])

    def test_the_handle_is_freed_by_close_by_with_and_by_collection(self):
        lib = CountingLibrary()
        nav = kelo.Controller(None, lib)
        nav.close()
        nav.close()
        with kelo.Controller(None, lib):
            pass
        kelo.Controller(None, lib)
        gc.collect()
        # (An address may come back from the allocator, so only the count tells.)
        self.assertEqual(len(lib.handles_freed), 3)
        self.assertTrue(nav.closed)
        with self.assertRaises(ValueError):
            nav.tick(0)


class Commands(unittest.TestCase):
    def test_options_that_do_not_decode_refuse_the_controller(self):
        with self.assertRaises(ValueError):
            kelo.Controller({"off_route_ms": -1})
        with kelo.Controller('{"arrive_m": 30}') as nav:
            self.assertEqual(nav.stop(), [{"state": "idle", "type": "state"}])

    def test_refused_commands_return_the_error_event(self):
        with kelo.Controller() as nav:
            self.assertEqual(nav.start("{}x"), [{
                "message": "start parameters: trailing characters at line 1 column 3",
                "type": "error"}])
            self.assertEqual(nav.skip_stop(None), [{"message": "no stop id", "type": "error"}])
            self.assertEqual(nav.set_avoid(None), [{"message": "no avoid list", "type": "error"}])

    def test_numbers_out_of_range_are_refused_before_the_call(self):
        with kelo.Controller() as nav:
            for call in (lambda: nav.tick(1 << 63), lambda: nav.route_failed(-1),
                         lambda: nav.choose_alternative(1 << 32), lambda: nav.update(1 << 64, 0, 0)):
                with self.assertRaises(OverflowError):
                    call()
            self.assertEqual(nav.tick(-(1 << 63)), [])
            self.assertEqual(nav.motion(5, 0.1, None, math.inf), [])

    def test_a_guided_drive_to_arrival(self):
        route = kelo.route_parse(fixture("berlin_one_leg.json"))
        shape = route["legs"][0]["shape"]
        with kelo.Controller() as nav:
            nav.journal(True)
            events = nav.start({"from": {"lng": shape[0][0], "lat": shape[0][1]},
                                "stops": [{"id": "end", "at": {"lng": shape[-1][0],
                                                               "lat": shape[-1][1]}}]})
            need = of_type(events, "need_route")[0]
            self.assertEqual(need["purpose"], "start")
            events = nav.route_answer(need["id"], json.loads(fixture("berlin_one_leg.json")))
            self.assertEqual([e["type"] for e in events], ["route", "announcement", "state"])
            self.assertIn("Karl-Marx-Allee", events[1]["announcement"]["text"])
            t, seen = 0, []
            for lng, lat in shape:
                t += 1000
                seen += nav.update(t, lng, lat, speed=8.0, accuracy=5.0)
            for _ in range(4):
                t += 1000
                seen += nav.update(t, shape[-1][0], shape[-1][1], speed=0.0)
            self.assertTrue(of_type(seen, "progress"))
            self.assertEqual(of_type(seen, "arrive")[0]["stop"]["id"], "end")
            self.assertEqual(of_type(seen, "state")[-1]["state"], "arrived")
            self.assertEqual(nav.stop_states(), [{"id": "end", "state": "done"}])
            self.assertEqual(nav.stops_left(), [])
            lines = nav.journal_take().splitlines()
            self.assertEqual(json.loads(lines[0])["journal"], 1)
            self.assertEqual(json.loads(lines[1])["call"], "start")

    def test_texts_outside_ascii_come_through_whole(self):
        with kelo.Controller() as nav:
            nav.start({"stops": [{"id": "בית", "at": {"lng": 35.2, "lat": 31.77}}]})
            events = nav.route_answer(1, fixture("jerusalem_walk_non_ascii.json"))
            self.assertIn("קוצ'ין", of_type(events, "announcement")[0]["announcement"]["text"])
            self.assertEqual(nav.stops_left()[0]["id"], "בית")

    def test_functions_without_a_controller(self):
        self.assertEqual(kelo.language_for("zh_HK"), "zh-TW")
        self.assertEqual(kelo.language_for(None), "en-US")
        self.assertEqual(kelo.route_parse("nonsense"), {"error": "not JSON"})
        self.assertEqual(len(kelo.route_parse(fixture("tirana_miles.json"))["legs"]), 1)


if __name__ == "__main__":
    unittest.main()
