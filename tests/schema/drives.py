"""Small drives through the Python binding that make the engine say the
events a drive along a real routing answer rarely shows: speeding, reports,
probes, stops left unfinished, the way back to the route while offline,
faster routes, alternatives and free drive with its match requests.

Each drive returns the events it received, in order, as parsed JSON.
"""
import math

import kelo

# Positions are metres north and east of this point.
ORIGIN = (13.4, 52.5)
EARTH_DIAMETER_M = 12742017.6


def offset(north_m, east_m=0.0):
    """[lng, lat] of a point north_m metres north, east_m metres east of ORIGIN."""
    m_per_deg = EARTH_DIAMETER_M / 2.0 * math.pi / 180.0
    lng0, lat0 = ORIGIN
    return [lng0 + east_m / (m_per_deg * math.cos(math.radians(lat0))), lat0 + north_m / m_per_deg]


def north_line(from_m, to_m, step_m=100.0):
    n = round((to_m - from_m) / step_m)
    return [offset(from_m + i * step_m) for i in range(n + 1)]


def encode_polyline(points, precision=6):
    """Points [lng, lat] as an encoded polyline (latitude first)."""
    out, prev = [], [0, 0]
    scale = 10 ** precision
    for lng, lat in points:
        for i, v in enumerate((round(lat * scale), round(lng * scale))):
            d, prev[i] = v - prev[i], v
            u = ~(d << 1) if d < 0 else d << 1
            while u >= 0x20:
                out.append(chr((0x20 | (u & 0x1F)) + 63))
                u >>= 5
            out.append(chr(u + 63))
    return "".join(out)


def leg(points, time_s, maneuvers=None, attributes=None, length_km=None):
    """One leg of a trip document; maneuvers default to a start and an arrival."""
    if maneuvers is None:
        maneuvers = [{"type": 1, "instruction": "Drive north.", "begin_shape_index": 0,
                      "end_shape_index": len(points) - 1, "time": time_s,
                      "verbal_pre_transition_instruction": "Drive north."},
                     {"type": 4, "instruction": "You have arrived.",
                      "begin_shape_index": len(points) - 1, "end_shape_index": len(points) - 1,
                      "time": 0.0,
                      "verbal_pre_transition_instruction": "You have arrived."}]
    out = {"shape": encode_polyline(points), "maneuvers": maneuvers,
           "summary": {"length": length_km if length_km is not None else 1.0, "time": time_s}}
    if attributes is not None:
        out["attributes"] = attributes
    return out


def answer(legs, **top):
    """A trip document with these legs; `top` adds top-level keys (stops,
    session, alternatives, ...); `traffic` goes into the trip."""
    trip = {"legs": legs, "units": "kilometers",
            "summary": {"length": sum(l["summary"]["length"] for l in legs),
                        "time": sum(l["summary"]["time"] for l in legs)}}
    if "traffic" in top:
        trip["traffic"] = top.pop("traffic")
    return dict({"trip": trip}, **top)


def stop(stop_id, north_m, **more):
    return dict({"id": stop_id, "at": {"lng": offset(north_m)[0], "lat": offset(north_m)[1]}},
                **more)


class Recorder:
    """A controller whose every result is kept."""

    def __init__(self, options=None):
        self.nav = kelo.Controller(options)
        self.events = []

    def __getattr__(self, name):
        fn = getattr(self.nav, name)

        def call(*args, **kwargs):
            result = fn(*args, **kwargs)
            if name not in ("stop_states", "stops_left", "journal_take"):
                self.events.extend(result)
            self.last = result
            return result
        return call

    def request_id(self):
        return [e for e in self.last if e["type"] in ("need_route", "need_match")][-1]["id"]

    def at(self, t_s, north_m, east_m=0.0, speed=10.0, course=0.0):
        lng, lat = offset(north_m, east_m)
        return self.update(int(t_s * 1000), lng, lat, speed, course, 5.0)


def guided_stops():
    """Two stops on a 2 km road limited to 50 km/h: speeding and its end,
    reports, approach and arrival, a stop left unfinished, stop commands and
    the speed probes handed over at the end."""
    r = Recorder({"share_speeds": True, "continuous": True, "report_every_ms": 20000})
    stops = [stop("17", 1000, order_ids=[17], stop_number=1), stop("end", 2000, is_end=True)]
    r.start({"from": {"lng": offset(0)[0], "lat": offset(0)[1]}, "stops": stops})
    limits = {"speed_limits": [[0, 10, 50]]}
    # An answer that lists the stops (and has no session) asks for reports.
    listed = [dict(s["at"], order_ids=s["order_ids"], stop_number=1) if "order_ids" in s
              else dict(s["at"], end=True) for s in stops]
    r.route_answer(r.request_id(), answer(
        [leg(north_line(0, 1000), 100.0, attributes=limits),
         leg(north_line(1000, 2000), 100.0, attributes=limits)], stops=listed))
    t = 0.0
    north = 0.0
    while north < 1000.0:  # 20 m/s, 72 km/h: speeding, then slower
        speed = 20.0 if north < 600 else 8.0
        r.at(t, north, speed=speed)
        t += 1.0
        north = min(1000.0, north + speed)
    for _ in range(6):  # standing at the stop
        r.at(t, 1000.0, speed=0.0)
        t += 1.0
    for d in range(1000, 1300, 20):  # leaving it unfinished
        r.at(t, d, speed=20.0)
        t += 1.0
    r.complete_stop("17")
    r.stop_states()
    r.stops_left()
    r.reopen_stop("17")
    r.complete_stops(["17"])
    r.skip_stop("end")
    r.reports_off()
    r.stop()
    return r.events


def offline_off_route():
    """Off the road with the routing service out of reach: the connection
    goes down and the way back to the route is shown."""
    r = Recorder()
    r.start({"from": {"lng": offset(0)[0], "lat": offset(0)[1]}, "stops": [stop("end", 2000)]})
    r.route_answer(r.request_id(), answer([leg(north_line(0, 2000), 200.0)]))
    r.tick(0)
    for i in range(6):
        r.at(i, 10.0 * i, 60.0)
    r.route_failed(r.request_id())
    r.at(6, 60.0, 60.0)
    r.tick(12000)
    return r.events


def faster_and_alternatives():
    """A traffic check that finds a faster route, accepted; alternatives on
    offer at start, one chosen."""
    r = Recorder({"traffic_check_ms": 1000, "lost_after_ms": 100000000})
    r.start({"from": {"lng": offset(0)[0], "lat": offset(0)[1]}, "stops": [stop("end", 2000)]})
    road = [leg(north_line(0, 2000), 1500.0)]
    r.route_answer(r.request_id(), answer(road, traffic={"snapshot": "a"}))
    r.at(0, 0, speed=0.0)
    r.at(1, 0, speed=0.0)
    r.route_answer(r.request_id(), answer([leg(north_line(0, 2000), 1300.0)],
                                          traffic={"snapshot": "b"}))
    r.accept_faster()

    a = Recorder()
    a.start({"from": {"lng": offset(0)[0], "lat": offset(0)[1]}, "stops": [stop("end", 1000)],
             "alternatives": 2})
    alternative = answer([leg([offset(0), offset(500, 50), offset(1000)], 90.0)])
    a.route_answer(a.request_id(), answer([leg(north_line(0, 1000), 100.0)],
                                          alternatives=[alternative]))
    a.choose_alternative(0)
    return r.events + a.events


def free_drive():
    """Free drive: match requests, the matched road with its name and speed
    limit, speeding on it, a failed match."""
    r = Recorder({"speeding_after_ms": 1000})
    r.start_free_drive({"costing": "auto", "extra": {"trace_options": {"search_radius": 20}}})
    r.at(0, 0, speed=10.0)
    r.at(1, 10, speed=10.0)
    road = {"matched": {"shape": encode_polyline([offset(0), offset(10)]),
                        "edges": [{"begin_shape_index": 0, "end_shape_index": 1,
                                   "names": ["Main Street"], "speed_limit": 50}]},
            "ahead": {"shape": encode_polyline(north_line(10, 3010)),
                      "names": [[0, 30, "Main Street"]],
                      "attributes": {"speed_limits": [[0, 30, 50]]}},
            "session": "m1"}
    r.match_answer(r.request_id(), road)
    north = 10.0
    for i in range(2, 12):
        north += 20.0
        r.at(i, north, speed=20.0)
    r.at(12, north + 5, 300.0, speed=20.0)
    if any(e["type"] == "need_match" for e in r.last):
        r.match_failed(r.request_id())
    r.stop()
    return r.events


# What hosts put into "extra": keys the engine writes too, with values of
# their own (a service's own alternatives count, no instructions wanted, a
# units list, a number for a session).
ROUTE_EXTRA = {"alternatives": 7, "directions_type": "none", "units": ["miles"], "session": 3,
               "costing_options": {"auto": {"use_tolls": 1, "top_speed": 90}}}
MATCH_EXTRA = {"units": 1, "session": False, "costing": {"name": "auto"}}


def host_extras():
    """Requests whose bodies carry the host's "extra" keys over the engine's."""
    r = Recorder()
    r.start({"from": {"lng": offset(0)[0], "lat": offset(0)[1]}, "stops": [stop("end", 2000)],
             "extra": ROUTE_EXTRA})
    r.route_answer(r.request_id(), answer([leg(north_line(0, 2000), 200.0)]))
    r.at(0, 0)
    r.at(1, 10)
    r.set_avoid(["tolls", "unpaved"])
    r.stop()
    r.start_free_drive({"extra": MATCH_EXTRA})
    r.at(0, 0)
    r.at(1, 10)
    r.at(2, 20)
    r.stop()
    return r.events


def refused():
    """Commands the boundary refuses answer with the error event."""
    r = Recorder()
    r.start("not JSON")
    r.set_stops([{"id": "x"}])
    r.complete_stops("\"a\"")
    r.set_avoid({"tolls": 1})
    r.start_free_drive("null")
    return r.events


ALL = [guided_stops, offline_off_route, faster_and_alternatives, free_drive, host_extras, refused]
