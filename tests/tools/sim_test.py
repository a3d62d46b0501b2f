"""The drive simulator end to end: a real answer driven through a tunnel, a
detour and an offline stretch reaches arrival, draws a picture with all its
parts, and leaves a journal that replays to exactly the events it printed;
its exit status, argument checks and timeline; the journal replay's views.

usage: sim_test.py KELO_SIM KELO_REPLAY FIXTURES_DIR
"""
import json
import math
import os
import re
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

SIM, REPLAY, FIXTURES = sys.argv[1:4] if len(sys.argv) >= 4 else (None, None, None)
SVG = "{http://www.w3.org/2000/svg}"

# Lincoln Tunnel under the Hudson, a detour on the New Jersey Turnpike that
# starts while the connection is gone (in miles, as the answer measures).
DRIVE = ["--tunnel", "1.7-2.9", "--detour", "12.4", "--offline", "12.35-12.6",
         "--noise", "4", "--seed", "3"]


def run(*args, stdin=None):
    return subprocess.run([SIM, *args], capture_output=True, text=True, timeout=300, input=stdin)


def replay(*args, stdin=None):
    return subprocess.run([REPLAY, *args], capture_output=True, text=True, timeout=300,
                          input=stdin)


def fixture(name):
    return os.path.join(FIXTURES, name)


def metres(a, b):
    """Ground distance of two [lng, lat] points (haversine)."""
    la1, la2 = math.radians(a[1]), math.radians(b[1])
    h = (math.sin((la2 - la1) / 2) ** 2
         + math.cos(la1) * math.cos(la2) * math.sin(math.radians(b[0] - a[0]) / 2) ** 2)
    return 2 * 6371008.8 * math.asin(math.sqrt(h))


def along(a, b, f):
    return [a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f]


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
        # Close-ups label announcements with the written instruction (the
        # spoken text is the mark's tooltip).
        shown = ["".join(t.itertext()) for d in details for t in d.iter(SVG + "text")]
        self.assertIn("pre: Continue on NJ 495 West.", shown)
        self.assertFalse([t for t in shown if "NJ 4 95" in t], shown)
        # On the overview the start, end and close-up letters lie close
        # together (A and B within 20 km of the start on a 327 km map), and
        # no label covers another or a start, stop or connection mark.
        def box(t):
            size = float(t.get("font-size"))
            w = 0.6 * size * len("".join(t.itertext()))
            x, y = float(t.get("x")), float(t.get("y"))
            x0 = x - w if t.get("text-anchor") == "end" else x
            return (x0, y - size * 0.8, x0 + w, y)
        texts = [t for g in groups(main, "labels") + groups(main, "detail-letters")
                 for t in g.iter(SVG + "text")]
        self.assertEqual(sorted("".join(t.itertext()) for t in texts), ["A", "B", "end", "start"])
        marks = [(float(c.get("cx")), float(c.get("cy")), float(c.get("r")))
                 for g in groups(main, "stops") + groups(main, "connection")
                 for c in g.iter(SVG + "circle")]
        marks += [(float(re.match(r"M([\d.]+) ([\d.]+)", p.get("d")).group(1)) + 4,
                   float(re.match(r"M([\d.]+) ([\d.]+)", p.get("d")).group(2)) + 4, 4)
                  for g in groups(main, "connection") for p in g.iter(SVG + "path")]
        boxes = [box(t) for t in texts] + [(x - r, y - r, x + r, y + r) for x, y, r in marks]
        def overlap(a, b):
            return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]
        for i, a in enumerate(boxes[:len(texts)]):
            for j, b in enumerate(boxes):
                if j != i:
                    self.assertFalse(overlap(a, b), ("".join(texts[i].itertext()), i, j, a, b))
        legend = groups(root, "legend")
        self.assertEqual(len(legend), 1)
        for entry in ["GPS fix sent", "position snapped", "position estimated", "announcement",
                      "reroute", "stops", "tunnel"]:
            self.assertIn(entry, "".join(legend[0].itertext()))

    def test_the_journal_replays_to_the_same_events_beside_their_commands(self):
        replayed = replay(self.journal)
        self.assertEqual(replayed.returncode, 0, replayed.stderr)
        self.assertEqual(replayed.stderr, "")
        self.assertGreater(len(self.raw.splitlines()), 10000)
        calls, arrays = zip(*(l.split("\t", 1) for l in replayed.stdout.splitlines()))
        self.assertEqual("\n".join(arrays) + "\n", self.raw)
        self.assertEqual(calls[:2], ("start", "route_answer"))
        self.assertEqual(calls[-1], "stop")
        self.assertEqual(set(calls), {"start", "route_answer", "route_failed", "fix", "tick",
                                      "stop"})
        # Each command beside its own events: the first answer's route.
        self.assertIn("route", [e["type"] for e in json.loads(arrays[1])])

    def test_the_replay_timeline_shows_the_drive_the_simulator_showed(self):
        view = replay("--timeline", self.journal)
        self.assertEqual(view.returncode, 0, view.stderr)
        for text in ["* route_answer   #1", "route            1 leg(s), 203.",
                     "reroute          off_route", "arrive           stop end",
                     "state            arrived"]:
            self.assertIn(text, view.stdout)
        # The answers to the reroute's requests, not those to traffic checks.
        asked = re.findall(r"\* (route_\w+) +#\d+", view.stdout)
        self.assertEqual(asked, ["route_answer", "route_failed", "route_answer"])
        # The same announcements; the replay's clock starts at the first fix,
        # a second after the simulator's.
        shown = [l.split(None, 1)[1] for l in view.stdout.splitlines()
                 if l.split()[1:2] == ["announcement"]]
        self.assertEqual(shown, [l.split(None, 1)[1] for l in self.lines("announcement")])

    def test_a_journal_of_another_version_replays_with_a_warning(self):
        with open(self.journal) as f:
            header, rest = f.read().split("\n", 1)
        head = json.loads(header)
        head["kelo"] = "0.1.0"
        other = replay(stdin=json.dumps(head) + "\n" + rest)
        self.assertEqual(other.returncode, 0, other.stderr)
        self.assertIn("warning: the journal was written by kelo 0.1.0", other.stderr)

    def test_the_timeline_speaks_the_answers_units_and_shows_written_instructions(self):
        self.assertIn("alert = spoken far ahead of a maneuver", self.timeline)
        progress = self.lines("progress")
        self.assertTrue(all(re.search(r" (mi|ft) and ", l) for l in progress), progress[:3])
        self.assertFalse(any(" km" in l for l in progress))
        # The written instruction, and the spoken text beside it where they
        # differ; a post has only its spoken text.
        said = self.lines("announcement")
        self.assertIn('pre   Merge onto NY 495 West. (spoken: "Merge onto NY 4 95 West.")',
                      "\n".join(said))
        posts = [l for l in said if " post " in l]
        self.assertTrue(posts and not any("(spoken" in l for l in posts), posts)

    def test_places_are_taken_and_given_in_the_answers_unit_with_the_other_beside(self):
        # --detour 12.4 and the rest were miles, as this answer measures.
        notes = "\n".join(self.lines("*"))
        for text in ["tunnel         no more fixes from mi 1.7 (km 2.7)",
                     "tunnel         fixes again from mi 2.9 (km 4.7)",
                     "route requests fail from mi 12.4 (km 19.9)",
                     "detour         leaves the route at mi 12.4 (km 20.0)"]:
            self.assertIn(text, notes)
        title = self.timeline.splitlines()[0]
        self.assertIn("1 leg(s), 203.5 mi (327.5 km)", title)
        # The start line and the route event: the same length and time.
        start = re.search(r"\* start +1 stop\(s\), (.+) planned in (\S+)", self.timeline)
        route = re.search(r" route +1 leg\(s\), (.+), (\S+)\n", self.timeline)
        self.assertEqual(start.groups(), route.groups())
        self.assertEqual(start.groups(), ("203.5 mi", "3:26:44"))
        root = ET.parse(self.svg).getroot()
        texts = ["".join(t.itertext()) for t in root.iter(SVG + "text")]
        subtitle = next(t for t in texts if "detour at" in t)
        for text in ["tunnel mi 1.7 (km 2.7) \u2013 mi 2.9 (km 4.7)", "detour at mi 12.4 (km 20.0)",
                     "offline mi 12.4 (km 19.9) \u2013 mi 12.6 (km 20.3)"]:
            self.assertIn(text, subtitle)
        self.assertIn("203.5 mi (327.5 km)", "\n".join(texts))
        # A unit written after a number is that unit's.
        explicit = run("--detour", "20km", "--tunnel", "2.7-4.7km", "--max-time", "1100")
        self.assertIn("leaves the route at mi 12.4 (km 20.0)", explicit.stdout)
        self.assertIn("no more fixes from mi 1.7 (km 2.7)", explicit.stdout)
        # A route in kilometres takes kilometres.
        berlin = run(fixture("berlin_three_legs_no_maneuvers.json"), "--detour", "0.4:200:-60")
        self.assertEqual(berlin.returncode, 0, berlin.stderr)
        self.assertIn("leaves the route at km 0.4 (mi 0.3)", berlin.stdout)

    def test_the_summary_counts_what_the_timeline_shows(self):
        summary = self.timeline.splitlines()[-1]
        m = re.search(r"(\d+) reroute\(s\), (\d+) announcements \((\d+) traffic checks not "
                      r"shown; --all shows them\); arrived$", summary)
        self.assertTrue(m, summary)
        self.assertEqual(int(m.group(1)), len(self.lines("reroute")))
        self.assertEqual(int(m.group(2)), len(self.lines("announcement")))
        self.assertGreater(int(m.group(3)), 0)
        self.assertFalse(any("traffic_check" in l for l in self.lines("need_route")))


class Stops(unittest.TestCase):
    def test_continuous_stops_are_completed_and_a_skipped_stop_reroutes(self):
        answer = fixture("berlin_three_legs_no_maneuvers.json")
        r = run(answer, "--continuous", "--dwell", "5", "--skip", "stop-2@0.1")
        self.assertEqual(r.returncode, 0, r.stderr)
        out = r.stdout
        for text in ["* skip           stop stop-2", "reroute          stops_changed",
                     "arrive           stop stop-1", "* complete       stop stop-1",
                     "arrive           stop end", "state            arrived"]:
            self.assertIn(text, out)
        self.assertNotIn("arrive           stop stop-2", out)
        # The answer has no maneuvers, so its last leg has no time left; the
        # simulator's own answer after the skip carries maneuvers with times,
        # as a routing service's would.
        lines = out.splitlines()
        at = next(i for i, l in enumerate(lines) if "reroute          stops_changed" in l)
        after = [l for l in lines[at:] if " progress " in l and " 0 m and" not in l]
        self.assertTrue(after and not any("and 0:00:00 left" in l for l in after), after)

    def test_the_simulated_answer_after_a_skip_passes_the_skipped_stop_by(self):
        # The three legs' stops: stop-2 lies at the end of a dead end, which a
        # route to the end alone does not drive down.
        answer = fixture("berlin_three_legs_no_maneuvers.json")
        for args in (["--skip", "stop-2@0.5"], ["--skip", "stop-2@0.1", "--continuous"],
                     ["--complete", "stop-2@0.2"]):
            r = run(answer, *args, "--json")
            self.assertEqual(r.returncode, 0, (args, r.stderr))
            events = [e for l in r.stdout.splitlines() for e in json.loads(l)]
            routes = [e["route"] for e in events if e["type"] == "route"]
            stop2 = routes[0]["legs"][1]["shape"][-1]
            self.assertGreater(len(routes), 1, args)
            for route in routes[1:]:
                # Every segment of the new route, in steps of a few metres.
                shape = [p for leg in route["legs"] for p in leg["shape"]]
                nearest = min(metres(along(a, b, t / 20), stop2)
                              for a, b in zip(shape, shape[1:]) for t in range(21))
                self.assertGreater(nearest, 50, (args, nearest))
            self.assertEqual([e["type"] for e in events].count("reroute"), 1, args)
            self.assertNotIn("stop-2", [e["stop"]["id"] for e in events if e["type"] == "arrive"])
        # The road to stop-1 is driven out and back: where the vehicle is on
        # the way back is told from where it was on the way out (the new route
        # starts where the skip was given, not at the twin place behind).
        timeline = run(answer, "--skip", "stop-2@0.5").stdout
        self.assertIn("#2 reroute (stops_changed): answered, 0 m to the route at km 0.5", timeline)

    def test_the_exit_status_says_whether_every_stop_was_reached(self):
        answer = fixture("berlin_three_legs_no_maneuvers.json")
        cases = [  # arguments, exit status, stderr
            ([], 0, ""),
            (["--skip", "stop-1@0.1"], 0, ""),
            (["--skip", "stop-1@0.1", "--reopen", "stop-1@0.2"], 0, ""),
            (["--max-time", "30"], 1, "did not arrive at stop-1, stop-2, end"),
        ]
        for args, status, err in cases:
            r = run(answer, *args)
            self.assertEqual(r.returncode, status, (args, r.stderr))
            self.assertIn(err, r.stderr, args)
            if status == 1:
                self.assertIn("did not arrive", r.stdout.splitlines()[-1])


class GpsModels(unittest.TestCase):
    """Each kind of GPS error changes the fixes as its name says; white noise
    stays what --noise always gave."""

    def fixes(self, *args):
        with tempfile.TemporaryDirectory() as tmp:
            gpx = os.path.join(tmp, "fixes.gpx")
            r = run(fixture("berlin_three_legs_no_maneuvers.json"), "--seed", "7", "--gpx", gpx,
                    *args)
            self.assertEqual(r.returncode, 0, r.stderr)
            root = ET.parse(gpx).getroot()
        out = []
        for p in root.iter():
            if p.tag.endswith("trkpt"):
                speed = [c.text for c in p if c.tag.endswith("speed")]
                out.append((float(p.get("lat")), float(p.get("lon")),
                            float(speed[0]) if speed else None))
        return out

    def test_each_model_changes_the_fixes_as_phones_do(self):
        plain = self.fixes()
        white = self.fixes("--noise", "4")
        self.assertEqual(self.fixes("--gps", "white:4"), white)
        # Switching another model on leaves the white noise of a seed as it was
        # where that model does nothing (driving, for standing drift).
        standing = self.fixes("--noise", "4", "--gps", "standing:5")
        moving = [i for i, f in enumerate(plain) if f[2] and f[2] > 0]
        self.assertTrue(all(standing[i] == white[i] for i in moving[:5]))
        # Standing at the first stop the position wanders and the speed is
        # not zero.
        first = next(i for i, f in enumerate(plain) if f[2] == 0)
        halted = [i for i in range(first, first + 15) if plain[i][2] == 0]
        self.assertEqual(len(halted), 15)
        self.assertTrue(all(standing[i][2] > 0 for i in halted))
        self.assertGreater(len({standing[i][:2] for i in halted}), len(halted) // 2)
        # Arrival at speed: the first fix at rest still has the arrival speed.
        arrival = self.fixes("--gps", "arrival:15")
        self.assertGreater(arrival[first][2], 2.0)
        self.assertNotEqual(arrival[first][:2], plain[first][:2])
        # Drifting error moves every fix, by a similar amount from one second
        # to the next.
        drift = self.fixes("--gps", "drift:8:60")
        d = [((a[0] - b[0]) * 111e3, (a[1] - b[1]) * 68e3) for a, b in zip(drift, plain)]
        self.assertTrue(all(abs(x) + abs(y) > 0 for x, y in d))
        steps = [abs(d[i + 1][0] - d[i][0]) + abs(d[i + 1][1] - d[i][1]) for i in range(len(d) - 1)]
        self.assertLess(sum(steps) / len(steps), 3.0)


class Arguments(unittest.TestCase):
    def test_help_version_and_faulty_arguments(self):
        help = run("--help")
        self.assertEqual(help.returncode, 0)
        for text in ["--svg FILE", "--fixes FILE", "--geojson FILE", "--gpx FILE", "Exit status",
                     "or - to read"]:
            self.assertIn(text, help.stdout)
        version = run("--version")
        self.assertEqual(version.returncode, 0)
        self.assertRegex(version.stdout, r"^kelo-sim \d+\.\d+\.\d+ ")
        berlin = fixture("berlin_three_legs_no_maneuvers.json")
        cases = [  # arguments, a part of the message
            (["--tunnel", "5-2"], "--tunnel needs A-B"),
            (["--detour", "x"], "--detour needs"),
            (["--speed", "-1"], "--speed needs"),
            (["--bogus"], "unknown option --bogus"),
            (["--skip", "end"], "--skip needs ID@AT"),
            (["--options", "{\"arrive_m\":\"x\"}"], "options do not decode"),
            (["/nonexistent/answer.json"], "cannot read /nonexistent/answer.json"),
            (["--tunnel", "400-500"], "--tunnel mi 400.0 (km 643.7) to mi 500.0 (km 804.7) is "
                                      "not on the route: the route is 203.3 mi (327.2 km) long"),
            (["--offline", "300-330"], "is not on the route"),
            (["--detour", "204"], "--detour at mi 204.0 (km 328.3) is not on the route"),
            ([berlin, "--skip", "stop-9@0.1"], "the route has no stop stop-9; its stops are "
                                               "stop-1, stop-2, end"),
            ([berlin, "--complete", "stop-1@2"], "stop-1 at km 2.0 (mi 1.2) is not on the route"),
            ([berlin, "--fixes", "/nonexistent/track.gpx"], "cannot read /nonexistent/track"),
            ([berlin, "--fixes", berlin], "not GeoJSON"),
            ([berlin, "--fixes", "x.gpx", "--noise", "3"], "--noise does not apply to a "
                                                           "recorded drive"),
            (["-", "--fixes", "-"], "cannot both come from standard input"),
            ([berlin, "--gps", "drift"], "--gps needs white:M, drift:M[:TAU]"),
            ([berlin, "--gps", "outliers:2"], "--gps needs"),
            ([berlin, "--gps", "fog:3"], "--gps needs"),
            ([berlin, "--geojson", "/nonexistent/dir/out.geojson"], "cannot write"),
        ]
        for args, message in cases:
            r = run(*args)
            self.assertEqual(r.returncode, 2, (args, r.stderr))
            self.assertTrue(r.stderr.startswith("kelo-sim: "), args)
            self.assertIn(message, r.stderr, args)

    def test_an_unusable_answer_is_reported(self):
        with tempfile.NamedTemporaryFile("w", suffix=".json") as f:
            f.write('{"trip":{"legs":[{"maneuvers":[]}]}}')
            f.flush()
            r = run(f.name)
        self.assertEqual(r.returncode, 1)
        self.assertIn("a leg without its shape", r.stderr)

    def test_the_answer_can_come_from_standard_input(self):
        path = fixture("tirana_miles.json")
        with open(path) as f:
            piped = run("-", "--json", stdin=f.read())
        self.assertEqual(piped.returncode, 0, piped.stderr)
        self.assertEqual(piped.stdout, run(path, "--json").stdout)
        with open(path) as f:
            named = run("-", stdin=f.read())
        self.assertIn("standard input", named.stdout.splitlines()[0])


class Replay(unittest.TestCase):
    def test_help_and_faulty_journals(self):
        help = replay("--help")
        self.assertEqual(help.returncode, 0)
        self.assertIn("Exit status", help.stdout)
        self.assertEqual(replay("--bogus").returncode, 2)
        self.assertEqual(replay("a", "b").returncode, 2)
        self.assertEqual(replay("/nonexistent/drive.journal").returncode, 1)
        bad = replay(stdin='{"call":"tick","time_ms":1}\n')
        self.assertEqual(bad.returncode, 1)
        self.assertIn("line 1: a call before the header", bad.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
