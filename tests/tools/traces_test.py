"""Recorded drives in and out of the simulator: a phone's GPX track played
through the engine, a drive written as GPX and GeoJSON and read back to the
same drive, GeoJSON lines and points with times, and recordings that cannot
be played.

usage: traces_test.py KELO_SIM FIXTURES_DIR TRACES_DIR
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

SIM, FIXTURES, TRACES = sys.argv[1:4] if len(sys.argv) >= 4 else (None, None, None)
BERLIN = os.path.join(FIXTURES or "", "berlin_three_legs_no_maneuvers.json")
PHONE = os.path.join(TRACES or "", "berlin_three_stops_phone.gpx")


def run(*args):
    return subprocess.run([SIM, *args], capture_output=True, text=True, timeout=300)


class Tmp(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def path(self, name, text=None):
        p = os.path.join(self.tmp.name, name)
        if text is not None:
            with open(p, "w") as f:
                f.write(text)
        return p


class RoundTrip(Tmp):
    def test_a_drive_written_as_gpx_or_geojson_plays_back_to_the_same_events(self):
        gpx, geojson = self.path("drive.gpx"), self.path("drive.geojson")
        # Without noise the courses are the route's bearings to the last bit;
        # with it, a stretch without fixes and a detour, the reroute answers
        # come from the fixes alone. The tunnel is marked in the answers of
        # both drives, as a routing service marks a real one.
        cases = [
            ([], []),
            (["--noise", "5", "--seed", "4", "--tunnel", "0.1-0.2", "--skip", "stop-2@0",
              "--detour", "0.4:200:-60"], ["--tunnel", "0.1-0.2", "--skip", "stop-2@0"]),
        ]
        for simulated, played in cases:
            original = run(BERLIN, *simulated, "--gpx", gpx, "--geojson", geojson, "--json")
            self.assertEqual(original.returncode, 0, original.stderr)
            if simulated:
                self.assertIn('"reason":"off_route"', original.stdout)
            for path in (gpx, geojson):
                again = run(BERLIN, *played, "--fixes", path, "--json")
                self.assertEqual(again.returncode, 0, (path, again.stderr))
                self.assertEqual(again.stdout, original.stdout, (simulated, path))

    def test_the_geojson_holds_every_part_of_the_drive(self):
        geojson = self.path("drive.geojson")
        r = run(BERLIN, "--tunnel", "0.1-0.2", "--skip", "stop-2@0.1", "--geojson", geojson)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(geojson) as f:
            doc = json.load(f)
        self.assertEqual(doc["type"], "FeatureCollection")
        kinds = {}
        for feature in doc["features"]:
            self.assertEqual(feature["type"], "Feature")
            kinds.setdefault(feature["properties"]["kind"], []).append(feature)
        self.assertEqual(len(kinds["route"]), 3 + 2)  # three legs, then two after the skip
        self.assertEqual(kinds["route"][0]["geometry"]["type"], "LineString")
        self.assertEqual({f["properties"]["id"] for f in kinds["stop"]}, {"stop-1", "stop-2", "end"})
        self.assertEqual([f["properties"]["stop"] for f in kinds["arrive"]], ["stop-1", "end"])
        self.assertEqual(kinds["reroute"][0]["properties"]["reason"], "stops_changed")
        fixes = kinds["fix"]
        self.assertEqual(len(fixes), int(re.search(r"(\d+) fixes", r.stdout.splitlines()[-1])[1]))
        self.assertTrue(fixes[0]["properties"]["time"].endswith("Z"))
        for kind in ("snapped", "estimated", "announcement", "track", "start"):
            self.assertIn(kind, kinds)
        lng, lat = fixes[0]["geometry"]["coordinates"]
        self.assertAlmostEqual(lat, 52.52, delta=0.01)  # longitude first
        self.assertAlmostEqual(lng, 13.43, delta=0.01)


class PhoneTrack(unittest.TestCase):
    def test_a_phone_track_drives_to_every_stop_through_its_gap(self):
        r = run(BERLIN, "--fixes", PHONE, "--every", "0")
        self.assertEqual(r.returncode, 0, r.stderr)
        out = r.stdout
        self.assertRegex(out, r"\* start +3 stop\(s\), 1.2 km; \d+ recorded fixes")
        for text in ["* gap", "estimated", "arrive           stop stop-1",
                     "arrive           stop stop-2", "arrive           stop end", "; arrived"]:
            self.assertIn(text, out)
        at = out.index("* gap")
        self.assertIn("estimated", out[at:out.index("* gap", at + 1)])

    def test_the_same_track_as_a_geojson_line_with_times_drives_alike(self):
        with open(PHONE) as f:
            gpx = f.read()
        pts = re.findall(r'lat="([^"]+)" lon="([^"]+)">.*?<time>(.*?)</time>', gpx)
        line = {"type": "Feature", "properties": {"coordTimes": [t for _, _, t in pts]},
                "geometry": {"type": "LineString",
                             "coordinates": [[float(lon), float(lat)] for lat, lon, _ in pts]}}
        with tempfile.NamedTemporaryFile("w", suffix=".geojson") as f:
            json.dump({"type": "FeatureCollection", "features": [line]}, f)
            f.flush()
            r = run(BERLIN, "--fixes", f.name)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(f"{len(pts)} recorded fixes", r.stdout)
        self.assertIn("arrive           stop stop-2", r.stdout)


class Faults(Tmp):
    def point(self, props, coords=(13.43, 52.52)):
        return {"type": "Feature", "properties": props,
                "geometry": {"type": "Point", "coordinates": list(coords)}}

    def test_what_a_track_point_carries_reaches_the_engine_as_written(self):
        gpx = ('<gpx xmlns:x="urn:x"><trk><trkseg>'
               '<trkpt lat="52.518" lon="13.433"><time>2026-05-12T07:41:03.250Z</time>'
               '<course>298.94702461518415</course><speed>13.4</speed>'
               '<x:accuracy>7.5</x:accuracy></trkpt>'
               # A logger's extensions, an hdop for the accuracy, no course.
               "<trkpt lat='52.5181' lon='13.4331'><time>2026-05-12T09:41:04+02:00</time>"
               '<hdop>1.2</hdop><extensions><x:ext><x:speed>0.0</x:speed></x:ext></extensions>'
               '</trkpt></trkseg></trk></gpx>')
        journal = self.path("drive.journal")
        run(BERLIN, "--fixes", self.path("t.gpx", gpx), "--journal", journal)
        with open(journal) as f:
            fixes = [json.loads(l)["fix"] for l in f if '"call":"fix"' in l]
        self.assertEqual(fixes, [
            {"accuracy": 7.5, "at": {"lat": 52.518, "lng": 13.433},
             "course": 298.94702461518415, "speed": 13.4, "time": 1778571663250},
            {"accuracy": 6.0, "at": {"lat": 52.5181, "lng": 13.4331}, "course": None,
             "speed": 0.0, "time": 1778571664000},
        ])

    def test_gpx_is_read_as_xml_whatever_its_form(self):
        # The same two points written plainly and in the forms XML allows:
        # CDATA, character references, comments, a declaration and a BOM.
        plain = ('<gpx><trk><trkseg>'
                 '<trkpt lat="52.518" lon="13.433"><time>2026-05-12T07:41:03Z</time>'
                 '<speed>13.4</speed></trkpt>'
                 '<trkpt lat="52.5181" lon="13.4331"><time>2026-05-12T07:41:04Z</time></trkpt>'
                 '</trkseg></trk></gpx>')
        forms = ('\ufeff<?xml version="1.0" encoding="UTF-8"?>\n<!-- a logger -->\n'
                 '<gpx><trk><trkseg>'
                 '<trkpt lon = "13.433"\n lat="52.518" ><time><![CDATA[2026-05-12T07:41:03Z]]>'
                 '</time><speed>1&#51;.4</speed><!-- <trkpt lat="1" lon="1"> --></trkpt>'
                 '<trkpt lat="52.5181" lon="13.4331"><time> 2026-05-12T07:41:04Z\n</time>'
                 '<extensions><![CDATA[ <trkpt> ]]></extensions></trkpt>'
                 '</trkseg></trk></gpx>')
        outs = [run(BERLIN, "--fixes", self.path(name, text), "--json")
                for name, text in (("plain.gpx", plain), ("forms.gpx", forms))]
        self.assertEqual(outs[0].returncode, 1, outs[0].stderr)  # two fixes do not arrive
        self.assertEqual(outs[1].stderr, outs[0].stderr)
        self.assertEqual(outs[1].stdout, outs[0].stdout)

    def test_times_in_any_offset_and_unit_give_the_same_drive(self):
        as_utc = [self.point({"time": "2026-05-12T07:41:03Z"}),
                  self.point({"time": "2026-05-12T07:41:04.5Z"}, (13.4301, 52.5201))]
        as_offset = [self.point({"time": "2026-05-12T09:41:04.500+02:00"}, (13.4301, 52.5201)),
                     self.point({"time": 1778571663})]  # seconds, out of order
        outs = []
        for name, features in (("utc", as_utc), ("offset", as_offset)):
            path = self.path(name + ".geojson",
                             json.dumps({"type": "FeatureCollection", "features": features}))
            outs.append(run(BERLIN, "--fixes", path, "--json"))
        self.assertEqual(outs[0].returncode, 1)  # two fixes do not reach the end
        self.assertEqual(outs[0].stdout, outs[1].stdout)

    def test_recordings_that_cannot_be_played(self):
        ok_pt = '<trkpt lat="52.52" lon="13.43"><time>2026-05-12T07:41:03Z</time></trkpt>'
        cases = [  # file name, text, a part of the message
            ("a.gpx", "<gpx></gpx>", "no track points"),
            ("b.gpx", f'<gpx>{ok_pt}<trkpt lat="52.52" lon="13.43"></trkpt></gpx>',
             "track point 2 has no time"),
            ("c.gpx", '<gpx><trkpt lat="95" lon="13.43"><time>x</time></trkpt></gpx>',
             "track point 1 has no lat and lon on the globe"),
            ("d.gpx", '<gpx><trkpt lat="52.5" lon="13.4"><time>12 May</time></trkpt></gpx>',
             'track point 1: cannot read the time "12 May"'),
            ("e.geojson", json.dumps(self.point({})), "a Point without a time"),
            ("f.geojson", json.dumps({"type": "Feature", "properties": {"coordTimes": [1e12]},
                                      "geometry": {"type": "LineString",
                                                   "coordinates": [[13.4, 52.5], [13.5, 52.5]]}}),
             "2 positions but 1 times"),
            ("g.geojson", json.dumps({"type": "LineString", "coordinates": [[13.4, 52.5]]}),
             "without times"),
            ("h.geojson", "{\"type\": ", "not JSON"),
            ("j.gpx", f'<gpx>{ok_pt}<trkpt lat="52.52" lon="13.43"></gpx>', "not XML"),
            # Untimed features beside timed ones are passed over.
            ("i.geojson", json.dumps({"type": "FeatureCollection", "features": [
                self.point({"name": "start"}), self.point({"time": "2026-05-12T07:41:03"})]}),
             "did not arrive"),
        ]
        for name, text, message in cases:
            r = run(BERLIN, "--fixes", self.path(name, text))
            self.assertEqual(r.returncode, 1 if "arrive" in message else 2, (name, r.stderr))
            self.assertIn(message, r.stderr, name)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
