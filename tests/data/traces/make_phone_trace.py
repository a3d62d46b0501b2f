"""Makes berlin_three_stops_phone.gpx: a drive through the three legs of
fixtures/berlin_three_legs_no_maneuvers.json as a phone would have logged it.

kelo-sim drives the route with 4 m of GPS noise and 25 s without signal (a
tunnel on leg 2), halting 20 s at each stop, and writes its fixes as GPX. This
script then makes them look like a phone's log: times a few hundred
milliseconds off the whole second, one point in thirty lost, no course while
standing, speeds and coordinates rounded as loggers write them, an elevation,
and hdop where the accuracy was.

usage: make_phone_trace.py KELO_SIM FIXTURES_DIR OUT.gpx
"""
import os
import random
import re
import subprocess
import sys
import tempfile
from datetime import datetime, timedelta, timezone

sim, fixtures, out = sys.argv[1:4]
answer = os.path.join(fixtures, "berlin_three_legs_no_maneuvers.json")
with tempfile.TemporaryDirectory() as tmp:
    gpx = os.path.join(tmp, "sim.gpx")
    subprocess.run([sim, answer, "--noise", "4", "--seed", "7", "--tunnel", "0.55-0.75",
                    "--gpx", gpx, "--json"], check=True, stdout=subprocess.DEVNULL)
    text = open(gpx).read()

rng = random.Random(25)
points = re.findall(r'<trkpt lat="([^"]+)" lon="([^"]+)">(.*?)</trkpt>', text)
start = datetime(2026, 5, 12, 7, 41, 3, tzinfo=timezone.utc)
first = None
lines = []
for lat, lon, body in points:
    if rng.random() < 1 / 30:
        continue
    t = datetime.strptime(re.search(r"<time>(.*?)</time>", body).group(1),
                          "%Y-%m-%dT%H:%M:%S.%fZ").replace(tzinfo=timezone.utc)
    first = first or t
    t = start + (t - first) + timedelta(milliseconds=rng.randint(-180, 180))
    speed = float(re.search(r"<speed>(.*?)</speed>", body).group(1))
    course = float(re.search(r"<course>(.*?)</course>", body).group(1))
    accuracy = float(re.search(r"<kelo:accuracy>(.*?)</kelo:accuracy>", body).group(1))
    hdop = accuracy / 5 * rng.uniform(0.8, 1.2)
    stamp = t.strftime("%Y-%m-%dT%H:%M:%S.") + f"{t.microsecond // 1000:03d}Z"
    parts = [f'<trkpt lat="{float(lat):.7f}" lon="{float(lon):.7f}">',
             f"<ele>{34 + rng.uniform(-2, 2):.1f}</ele>", f"<time>{stamp}</time>"]
    if speed >= 0.5:
        parts.append(f"<course>{course:.1f}</course>")
    parts.append(f"<speed>{speed:.2f}</speed><hdop>{hdop:.1f}</hdop></trkpt>")
    lines.append("".join(parts))

with open(out, "w") as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<gpx version="1.0" creator="a phone logger" '
            'xmlns="http://www.topografix.com/GPX/1/0">\n'
            "<trk><name>Berlin, three stops</name><trkseg>\n")
    f.write("\n".join(lines))
    f.write("\n</trkseg></trk>\n</gpx>\n")
