"""The drive simulator end to end: a real answer driven through a tunnel, a
detour and an offline stretch reaches arrival, draws a picture with all its
parts, and leaves a journal that replays to exactly the events it printed.

usage: sim_test.py KELO_SIM KELO_REPLAY FIXTURES_DIR
"""
import os
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

SIM, REPLAY, FIXTURES = sys.argv[1:4] if len(sys.argv) >= 4 else (None, None, None)
SVG = "{http://www.w3.org/2000/svg}"

# Lincoln Tunnel under the Hudson, a detour on the New Jersey Turnpike that
# starts while the connection is gone.
DRIVE = ["--tunnel", "2.7-4.7", "--detour", "20", "--offline", "19.9-20.3",
         "--noise", "4", "--seed", "3"]


def run(*args):
    return subprocess.run([SIM, *args], capture_output=True, text=True, timeout=300)


def groups(root, cls):
    return [g for g in root.iter(SVG + "g") if cls in g.get("class", "").split()]


class LongDrive(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.svg = os.path.join(cls.tmp.name, "drive.svg")
        cls.journal = os.path.join(cls.tmp.name, "drive.journal")
        answer = os.path.join(FIXTURES, "new_york_long_miles.json")
        cls.result = run(answer, *DRIVE, "--svg", cls.svg, "--journal", cls.journal)
        cls.timeline = cls.result.stdout
        cls.raw = run(answer, *DRIVE, "--json").stdout

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def lines(self, label):
        return [l for l in self.timeline.splitlines() if l.split()[1:2] == [label]]

    def test_the_timeline_runs_from_start_through_tunnel_detour_and_reroute_to_arrival(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr)
        order = ["state            loading", "* tunnel", "estimated", "* detour",
                 "connection       offline", "connection       online",
                 "reroute          off_route", "arrive           stop end",
                 "state            arrived", "summary:"]
        at = 0
        for text in order:
            found = self.timeline.find(text, at)
            self.assertGreaterEqual(found, 0, f"{text!r} missing after position {at}")
            at = found
        # The failed request is retried after its back-off and then answered.
        requests = self.lines("need_route")
        self.assertIn("failed, no connection", requests[1])
        self.assertIn("answered", requests[2])
        self.assertGreater(len(self.lines("announcement")), 20)

    def test_the_picture_shows_every_part_of_the_drive(self):
        root = ET.parse(self.svg).getroot()
        self.assertEqual(root.tag, SVG + "svg")
        overview = groups(root, "overview")
        details = groups(root, "detail")
        self.assertEqual(len(overview), 1)
        labels = " ".join("".join(t.itertext()) for t in root.iter(SVG + "text"))
        self.assertIn("A  tunnel", labels)
        self.assertIn("B  detour", labels)
        self.assertEqual(len(details), 2)
        for panel in overview + details:
            self.assertTrue(groups(panel, "scale-bar"), "every map has its scale bar")
            route = groups(panel, "route")[0]
            self.assertTrue(list(route.iter(SVG + "polyline")))
            self.assertTrue(list(groups(panel, "fixes")[0].iter(SVG + "circle")))
            self.assertTrue(list(groups(panel, "snapped")[0].iter(SVG + "circle")))
        main = overview[0]
        self.assertEqual(len(list(groups(main, "stops")[0].iter(SVG + "circle"))), 2)  # start, end
        spoken = groups(main, "announcements")[0].findall(SVG + "g")
        self.assertEqual(len(spoken), len(self.lines("announcement")))
        self.assertEqual(len(groups(main, "reroutes")[0].findall(SVG + "g")), 1)
        # The close-ups: positions estimated in the tunnel, the new route and
        # the reroute at the detour.
        self.assertTrue(list(groups(details[0], "estimated")[0].iter(SVG + "circle")))
        self.assertTrue(list(groups(details[1], "new-route")[0].iter(SVG + "polyline")))
        self.assertIn("reroute (off_route)", "".join(details[1].itertext()))
        legend = groups(root, "legend")
        self.assertEqual(len(legend), 1)
        for entry in ["GPS fix sent", "position snapped", "position estimated", "announcement",
                      "reroute", "stops", "tunnel"]:
            self.assertIn(entry, "".join(legend[0].itertext()))

    def test_the_journal_replays_to_the_same_events(self):
        replayed = subprocess.run([REPLAY, self.journal], capture_output=True, text=True,
                                  timeout=300)
        self.assertEqual(replayed.returncode, 0, replayed.stderr)
        self.assertGreater(len(self.raw.splitlines()), 10000)
        self.assertEqual(replayed.stdout, self.raw)


class Stops(unittest.TestCase):
    def test_continuous_stops_are_completed_and_a_skipped_stop_reroutes(self):
        answer = os.path.join(FIXTURES, "berlin_three_legs_no_maneuvers.json")
        r = run(answer, "--continuous", "--dwell", "5", "--skip", "stop-2@0.1")
        self.assertEqual(r.returncode, 0, r.stderr)
        out = r.stdout
        for text in ["* skip           stop stop-2", "reroute          stops_changed",
                     "arrive           stop stop-1", "* complete       stop stop-1",
                     "arrive           stop end", "state            arrived"]:
            self.assertIn(text, out)
        self.assertNotIn("arrive           stop stop-2", out)


class Arguments(unittest.TestCase):
    def test_help_and_faulty_arguments(self):
        self.assertIn("--svg FILE", run("--help").stdout)
        for args in (["--tunnel", "5-2"], ["--detour", "x"], ["--speed", "-1"], ["--bogus"],
                     ["--skip", "end"], ["--options", "{\"arrive_m\":\"x\"}"],
                     ["/nonexistent/answer.json"]):
            r = run(*args)
            self.assertEqual(r.returncode, 2, args)
            self.assertTrue(r.stderr.startswith("kelo-sim: "), args)

    def test_an_unusable_answer_is_reported(self):
        with tempfile.NamedTemporaryFile("w", suffix=".json") as f:
            f.write('{"trip":{"legs":[{"maneuvers":[]}]}}')
            f.flush()
            r = run(f.name)
        self.assertEqual(r.returncode, 1)
        self.assertIn("a leg without its shape", r.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
