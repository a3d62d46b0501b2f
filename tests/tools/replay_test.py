"""kelo-replay on the journals that go wrong in the field: cut short while
saved, switched on in the middle of a drive, of a format it cannot read, with
times at the 64-bit limits; and kelo-sim on a recording with a gap of years.
The journals come from the library itself, driven through its exports.

usage: replay_test.py KELO_SIM KELO_REPLAY LIBKELO FIXTURES_DIR
"""
import ctypes
import json
import os
import subprocess
import sys
import tempfile
import unittest

SIM, REPLAY, LIB, FIXTURES = sys.argv[1:5] if len(sys.argv) >= 5 else (None,) * 4
BERLIN = os.path.join(FIXTURES or "", "berlin_one_leg.json")


def replay(*args, stdin=None):
    return subprocess.run([REPLAY, *args], capture_output=True, text=True, timeout=120,
                          input=stdin)


class Kelo:
    """The exports a host needs for a drive, through ctypes."""

    def __init__(self):
        lib = ctypes.CDLL(LIB)
        h, s, u64, i64, d = (ctypes.c_void_p, ctypes.c_char_p, ctypes.c_uint64, ctypes.c_int64,
                             ctypes.c_double)
        for name, args, res in [
                ("kelo_new", [s], h), ("kelo_free", [h], None),
                ("kelo_free_string", [h], None), ("kelo_start", [h, s], h),
                ("kelo_stop", [h], h), ("kelo_update", [h, u64, d, d, d, d, d], h),
                ("kelo_tick", [h, i64], h), ("kelo_route_answer", [h, u64, s], h),
                ("kelo_route_parse", [s], h), ("kelo_journal", [h, ctypes.c_bool], None),
                ("kelo_journal_take", [h], h)]:
            f = getattr(lib, name)
            f.argtypes, f.restype = args, res
        self.lib = lib

    def text(self, p):
        s = ctypes.string_at(p).decode()
        self.lib.kelo_free_string(p)
        return s


class Host:
    """One controller; every command's answer is kept, as a host logs it."""

    def __init__(self, kelo):
        self.k = kelo
        self.h = kelo.lib.kelo_new(None)
        self.answers = []

    def __del__(self):
        self.k.lib.kelo_free(self.h)

    def run(self, p):
        answer = self.k.text(p)
        self.answers.append(answer)
        return json.loads(answer)

    def journal(self, on):
        self.k.lib.kelo_journal(self.h, on)

    def take(self):
        return self.k.text(self.k.lib.kelo_journal_take(self.h))

    def start(self, frm, to):
        params = {"from": frm, "stops": [{"id": "end", "at": {"lng": to[0], "lat": to[1]}}]}
        events = self.run(self.k.lib.kelo_start(self.h, json.dumps(params).encode()))
        return next(e["id"] for e in events if e["type"] == "need_route")

    def fix(self, t, p, speed=8.0):
        return self.run(self.k.lib.kelo_update(self.h, t, p[0], p[1], speed, 0.0, 5.0))

    def tick(self, t):
        return self.run(self.k.lib.kelo_tick(self.h, t))


class Journals(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.kelo = Kelo()
        with open(BERLIN) as f:
            cls.answer = f.read()
        route = json.loads(cls.kelo.text(cls.kelo.lib.kelo_route_parse(cls.answer.encode())))
        cls.shape = route["legs"][0]["shape"]

    def guided(self, host, t0=1_700_000_000_000):
        """Starts on the Berlin route and answers the start."""
        request = host.start(self.shape[0], self.shape[-1])
        events = host.run(self.kelo.lib.kelo_route_answer(host.h, request,
                                                          self.answer.encode()))
        self.assertIn("route", [e["type"] for e in events])
        return t0

    def drive(self, host, t, points):
        for p in points:
            t += 1000
            host.fix(t, p)
            host.tick(t + 500)
        return t

    def test_a_journal_cut_inside_a_line_replays_every_whole_line_and_names_the_cut_one(self):
        host = Host(self.kelo)
        host.journal(True)
        t = self.guided(host)
        self.drive(host, t, self.shape)
        journal = host.take()
        whole = replay(stdin=journal)
        self.assertEqual(whole.returncode, 0, whole.stderr)
        lines = journal.splitlines(keepends=True)
        # Cut in the middle of the last line, and of one further up.
        for keep in (len(lines) - 1, len(lines) // 2):
            cut = "".join(lines[:keep]) + lines[keep][: len(lines[keep]) // 2]
            r = replay(stdin=cut)
            self.assertEqual(r.returncode, 1)
            self.assertEqual(r.stdout.splitlines(), whole.stdout.splitlines()[: keep - 1])
            self.assertIn(f"line {keep + 1}: the journal ends inside this line", r.stderr)
            self.assertIn(f"the {keep - 1} command(s) before that line were replayed",
                          r.stderr)
            timeline = replay("--timeline", stdin=cut)
            self.assertEqual(timeline.returncode, 1)
            self.assertIn("summary:", timeline.stdout)

    def test_a_journal_switched_on_during_a_drive_says_which_events_it_cannot_reproduce(self):
        host = Host(self.kelo)
        t = self.guided(host)
        half = len(self.shape) // 2
        t = self.drive(host, t, self.shape[:half])
        host.journal(True)
        first = len(host.answers)
        t = self.drive(host, t, self.shape[half:])
        host.run(self.kelo.lib.kelo_stop(host.h))
        # A new drive after the stop replays as the host saw it.
        after = len(host.answers)
        t = self.guided(host, t)
        self.drive(host, t, self.shape[:3])
        journal = host.take()
        r = replay(stdin=journal)
        self.assertEqual(r.returncode, 3, r.stderr)
        calls = after - first
        self.assertIn('line 1: the journal was switched on during a drive (state "guiding")',
                      r.stderr)
        self.assertIn(f"the events of lines 2-{calls + 1} ({calls} command(s), up to the start "
                      "or stop that begins a new run)", r.stderr)
        replayed = [l.split("\t", 1)[1] for l in r.stdout.splitlines()]
        self.assertEqual(len(replayed), len(host.answers) - first)
        # The host saw progress where the replay, without the route, cannot.
        self.assertNotEqual(replayed[:calls], host.answers[first:after])
        self.assertEqual(replayed[calls:], host.answers[after:])

        # Without a start or stop after it, the stretch runs to the end.
        host = Host(self.kelo)
        t = self.guided(host)
        t = self.drive(host, t, self.shape[:2])
        host.journal(True)
        self.drive(host, t, self.shape[2:4])
        r = replay("--timeline", stdin=host.take())
        self.assertEqual(r.returncode, 3, r.stderr)
        self.assertIn("the events of lines 2-5 (4 command(s), to the end of the journal)",
                      r.stderr)

    def test_what_is_not_a_journal_of_this_format_is_refused(self):
        host = Host(self.kelo)
        host.journal(True)
        host.tick(5)
        header, call = host.take().splitlines()
        head = json.loads(header)
        cases = [
            ("", "the journal is empty: it has no header line"),
            ("\n\n", "the journal is empty: it has no header line"),
            (call + "\n", "line 1: a call before the header"),
            (json.dumps({**head, "journal": 2}) + "\n" + call + "\n",
             "line 1: journal format 2, which this version cannot read (it reads 1)"),
            (json.dumps({**head, "journal": "x"}) + "\n" + call + "\n",
             "line 1: the header's \"journal\" is not a format number"),
            (json.dumps({k: v for k, v in head.items() if k != "state"}) + "\n",
             "line 1: the header has no state"),
            (header + "\n" + '{"call":"fly"}' + "\n", "line 2: unknown call fly"),
        ]
        for text, message in cases:
            with self.subTest(text=text[:40]):
                r = replay(stdin=text)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stdout, "")
                self.assertIn(message, r.stderr)
        self.assertEqual(replay(stdin=header + "\n" + call + "\n").returncode, 0)

    def test_the_timeline_of_fixes_at_the_64_bit_limits_keeps_its_clock(self):
        host = Host(self.kelo)
        host.journal(True)
        host.fix(2**63, self.shape[0])  # the engine reads the bits as -2^63
        host.fix(2**62, self.shape[1])
        host.tick(2**63 - 1)
        lines = host.take().splitlines(keepends=True)
        # From the first fix on, the clock runs to the end of what it can show
        # (the times are 2^62 and 2^63 - 1 ms after -2^63), ending neither
        # before the start nor at it.
        for end in (3, 4):
            r = replay("--timeline", stdin="".join(lines[:end]))
            self.assertEqual(r.returncode, 0, r.stderr)
            summary = [l for l in r.stdout.splitlines() if "summary:" in l]
            self.assertEqual(len(summary), 1)
            self.assertEqual(summary[0].split()[0], "277777:46:40")


class Recordings(unittest.TestCase):
    def test_a_recording_with_a_gap_of_years_is_refused(self):
        point = '<trkpt lat="52.518" lon="13.4332"><time>{}</time></trkpt>'
        gpx = ('<?xml version="1.0"?><gpx version="1.0" xmlns="http://www.topografix.com/GPX/1/0">'
               "<trk><trkseg>" + point.format("1926-05-12T07:41:02Z") +
               point.format("2026-05-12T07:41:03Z") + "</trkseg></trk></gpx>")
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "gap.gpx")
            with open(path, "w") as f:
                f.write(gpx)
            r = subprocess.run([SIM, BERLIN, "--fixes", path, "--json"], capture_output=True,
                               text=True, timeout=60)
            self.assertEqual(r.returncode, 2, r.stderr)
            self.assertEqual(r.stdout, "")
            self.assertIn("fixes 1 and 2 are 876600 hours apart; a recorded drive may pause "
                          "for 24 hours at the most", r.stderr)
            # A day's pause still plays.
            day = gpx.replace("1926-05-12T07:41:02Z", "2026-05-11T07:41:03Z")
            with open(path, "w") as f:
                f.write(day)
            r = subprocess.run([SIM, BERLIN, "--fixes", path], capture_output=True, text=True,
                               timeout=120)
            self.assertNotEqual(r.returncode, 2, r.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
