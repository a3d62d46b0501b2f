#!/usr/bin/env python3
"""Turns a journal taken from a fresh controller into recorded calls (the
format of record_calls.cpp), so that a drive saved by kelo-sim can be played
through any build of the library: journal_to_calls.py JOURNAL > FILE.calls"""
import json
import struct
import sys


def hextext(s):
    return "x" + s.encode("utf-8").hex()


def f64(v):
    d = float("nan") if v is None else float(v)
    return "%016x" % struct.unpack("<Q", struct.pack("<d", d))[0]


def compact(v):
    return json.dumps(v, separators=(",", ":"), ensure_ascii=False)


def main(path):
    out = []
    for line in open(path, encoding="utf-8"):
        if not line.strip():
            continue
        j = json.loads(line)
        if "journal" in j:
            out.append("kelo_new\t" + hextext(compact(j["options"])))
            continue
        c = j["call"]
        if c == "fix":
            f = j["fix"]
            out.append("\t".join(["kelo_update", "0", str(f["time"] & (2**64 - 1)),
                                  f64(f["at"]["lng"]), f64(f["at"]["lat"]), f64(f["speed"]),
                                  f64(f["course"]), f64(f["accuracy"])]))
        elif c == "tick":
            out.append("kelo_tick\t0\t%d" % j["time_ms"])
        elif c == "motion":
            m = j["m"]
            out.append("\t".join(["kelo_motion", "0", str(m[0]), f64(m[1]), f64(m[2]), f64(m[3])]))
        elif c in ("route_answer", "match_answer"):
            text = compact(j["answer"]) if "answer" in j else j["text"]
            out.append("kelo_%s\t0\t%d\t%s" % (c, j["id"], hextext(text)))
        elif c in ("route_failed", "match_failed"):
            out.append("kelo_%s\t0\t%d" % (c, j["id"]))
        elif c == "start":
            out.append("kelo_start\t0\t" + hextext(compact(j["params"])))
        elif c == "start_free_drive":
            out.append("kelo_start_free_drive\t0\t" + hextext(compact(j["params"])))
        elif c == "set_stops_left":
            out.append("kelo_set_stops\t0\t" + hextext(compact(j["stops"])))
        elif c == "set_avoid":
            out.append("kelo_set_avoid\t0\t" + hextext(compact(j["avoid"])))
        elif c in ("skip_stop", "complete_stop", "reopen_stop"):
            out.append("kelo_%s\t0\t%s" % (c, hextext(j["id"])))
        elif c == "complete_stops":
            out.append("kelo_complete_stops\t0\t" + hextext(compact(j["ids"])))
        elif c == "choose_alternative":
            out.append("kelo_choose_alternative\t0\t%d" % j["index"])
        elif c in ("stop", "accept_faster", "reports_off"):
            out.append("kelo_%s\t0" % c)
        else:
            sys.exit("%s: unknown call %s" % (path, c))
    out.append("kelo_free\t0")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
