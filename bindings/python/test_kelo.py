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
import threading
import time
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


class Arguments(unittest.TestCase):
    """What the C call could not take exactly is refused before it, and the
    controller is left as it was."""

    STOPS = [{"id": "s1", "at": [13.4, 52.5]}, {"id": "s2", "at": [13.41, 52.51]}]

    def test_a_nul_inside_a_text_is_refused_and_no_stop_is_touched(self):
        with kelo.Controller() as nav:
            nav.start({"stops": self.STOPS})
            for call in (lambda: nav.skip_stop("s1\0junk"), lambda: nav.complete_stop(b"s1\0"),
                         lambda: nav.reopen_stop("s1\x00"),
                         lambda: nav.set_stops(json.dumps(self.STOPS[:1]) + "\0garbage"),
                         lambda: nav.complete_stops('["s1"]\0'),
                         lambda: nav.route_answer(1, fixture("berlin_one_leg.json") + "\0"),
                         lambda: kelo.language_for("de\0AT"),
                         lambda: kelo.route_parse(b"{}\0")):
                with self.assertRaisesRegex(ValueError, "NUL"):
                    call()
            # A lone surrogate is no UTF-8 text either.
            with self.assertRaisesRegex(ValueError, "UTF-8"):
                nav.skip_stop("s1\ud800")
            with self.assertRaisesRegex(ValueError, "UTF-8"):
                nav.set_stops([{"id": "s1\udc00", "at": [13.4, 52.5]}])
            self.assertEqual(nav.stop_states(), [{"id": "s1", "state": "pending"},
                                                 {"id": "s2", "state": "pending"}])
            # A NUL inside a JSON value is escaped, and the id compared whole.
            self.assertEqual(nav.complete_stops(["s1\0junk"]), [])
            self.assertEqual(nav.skip_stop("s1"), [])
            self.assertEqual(nav.stop_states()[0], {"id": "s1", "state": "skipped"})

    def test_lenient_conversions_are_refused(self):
        with kelo.Controller() as nav:
            nav.journal(True)
            cases = [
                (lambda: nav.tick(1.9), TypeError), (lambda: nav.tick(True), TypeError),
                (lambda: nav.tick("5"), TypeError), (lambda: nav.tick(1 << 63), ValueError),
                (lambda: nav.route_answer(1.5, "{}"), TypeError),
                (lambda: nav.route_answer(True, "{}"), TypeError),
                (lambda: nav.route_failed(-1), ValueError),
                (lambda: nav.match_failed(1 << 64), ValueError),
                (lambda: nav.journal("no"), TypeError), (lambda: nav.journal(0), TypeError),
                (lambda: nav.journal(None), TypeError),
                (lambda: nav.choose_alternative(1.0), TypeError),
                (lambda: nav.choose_alternative(1 << 32), ValueError),
                (lambda: nav.update(1000.5, 13.4, 52.5), TypeError),
                (lambda: nav.update(1 << 64, 13.4, 52.5), ValueError),
                (lambda: nav.update(1000, "13.4", 52.5), TypeError),
                (lambda: nav.update(1000, 13.4, True), TypeError),
                (lambda: nav.update(1000, 13.4, 52.5, speed="fast"), TypeError),
                (lambda: nav.motion(5, None, 0.0, 0.0), TypeError),
                (lambda: nav.skip_stop(5), TypeError),
                (lambda: nav.set_stops([{"id": "s", "at": [math.nan, 52.5]}]), ValueError),
            ]
            for call, error in cases:
                with self.assertRaises(error):
                    call()
            # Nothing reached the controller: the journal holds its header alone.
            self.assertEqual(len(nav.journal_take().splitlines()), 1)
            # Range errors are OverflowErrors too, as before.
            with self.assertRaises(OverflowError):
                nav.tick(-(1 << 63) - 1)
            # What fits exactly is taken: ints for doubles, objects with __index__ for ints.

            class Index:
                def __index__(self):
                    return 7
            self.assertEqual(nav.tick(Index()), [])
            self.assertEqual(nav.update(2000, 13, 52), [])
            self.assertEqual(len(nav.journal_take().splitlines()), 2)


class Threads(unittest.TestCase):
    def test_calls_on_one_controller_never_overlap(self):
        # A library whose tick sleeps with the GIL released, as a real call
        # does, and notes when a second call comes in meanwhile.
        lib = kelo.Library()
        real_tick, inside, overlaps = lib.kelo_tick, [0], []

        def tick(h, t):
            inside[0] += 1
            if inside[0] > 1:
                overlaps.append(t)
            time.sleep(0.0005)
            try:
                return real_tick(h, t)
            finally:
                inside[0] -= 1
        lib.kelo_tick = tick
        with kelo.Controller(None, lib) as nav:
            threads = [threading.Thread(target=lambda: [nav.tick(i) for i in range(200)])
                       for _ in range(2)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
        self.assertEqual(overlaps, [])

    def test_closing_while_another_thread_drives_waits_for_its_call(self):
        nav = kelo.Controller()
        calls, ended = [0], []

        def drive():
            try:
                while True:
                    nav.tick(calls[0])
                    calls[0] += 1
            except ValueError as e:
                ended.append(str(e))
        thread = threading.Thread(target=drive)
        thread.start()
        while calls[0] < 100:
            time.sleep(0.001)
        nav.close()
        thread.join()
        self.assertEqual(ended, ["the controller is closed"])

    def test_a_gps_thread_and_a_network_thread_on_one_controller(self):
        # The GPS thread sends fixes along the route while the network thread
        # answers the routing requests, replaces the avoid list (a new
        # request) and asks for the stops: every answer must be whole JSON.
        # (Without the lock, calls
        # overlap on the handle and the process crashes or reads torn text.)
        answer = fixture("berlin_one_leg.json")
        shape = kelo.route_parse(answer)["legs"][0]["shape"]
        failures, seen = [], {"gps": [], "network": []}
        with kelo.Controller() as nav:
            events = nav.start({"from": shape[0], "stops": [{"id": "end", "at": shape[-1]}]})
            nav.route_answer(of_type(events, "need_route")[0]["id"], answer)
            done = threading.Event()
            # Both threads begin together, so that their calls overlap
            # however the machine schedules them.
            both = threading.Barrier(2, timeout=60)

            def gps():
                try:
                    both.wait()
                    t = 0
                    for _ in range(10):
                        for lng, lat in shape:
                            t += 1000
                            seen["gps"] += nav.update(t, lng, lat, speed=8.0, accuracy=5.0)
                finally:
                    done.set()

            def network():
                words = [["tolls"], []]
                n = 0
                both.wait()
                while n == 0 or not done.is_set():
                    n += 1
                    got = nav.set_avoid(words[n % 2])
                    for need in of_type(got, "need_route"):
                        got += nav.route_answer(need["id"], answer)
                    got += nav.stops_left() + nav.stop_states()
                    seen["network"] += got

            def guarded(fn):
                def run():
                    try:
                        fn()
                    except Exception as e:  # noqa: BLE001  (reported below)
                        failures.append(repr(e))
                return run
            threads = [threading.Thread(target=guarded(f)) for f in (gps, network)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
        self.assertEqual(failures, [])
        self.assertTrue(seen["network"])
        self.assertTrue(all(isinstance(e, dict) for e in seen["gps"] + seen["network"]))
        # The fixes were followed. (Whether the drive arrives depends on the
        # interleaving: a fix that comes while a new route is awaited is only
        # recorded, as in any drive, and here one is awaited half the time.)
        self.assertTrue(of_type(seen["gps"], "progress"))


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
                with self.assertRaises(kelo.RangeError):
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
