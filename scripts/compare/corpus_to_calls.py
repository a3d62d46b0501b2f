#!/usr/bin/env python3
"""Turns files of input texts (fuzz seeds, fixtures) into recorded calls (the
format of record_calls.cpp) that hand each text to every export taking a
text: corpus_to_calls.py FILE... > corpus.calls"""
import sys

START = '{"from":[13.388,52.517],"stops":[{"id":"a","at":[13.39,52.52]},{"id":"b","at":[13.397,52.529]}]}'


def hextext(b):
    return "x" + b.hex()


def main(paths):
    out = []
    h = 0

    def new(options="-"):
        nonlocal h
        out.append("kelo_new\t" + options)
        h += 1
        return str(h - 1)

    for path in paths:
        data = open(path, "rb").read().split(b"\0")[0]
        t = hextext(data)
        out.append("kelo_route_parse\t" + t)
        out.append("kelo_language_for\t" + t)
        # Options: a handle is made only from options that decode.
        out.append("kelo_new\t" + t)
        out.append("kelo_free\t-2")
        a = new()
        out.append("kelo_journal\t%s\t1" % a)
        for export in ("kelo_start", "kelo_start_free_drive", "kelo_set_stops", "kelo_set_avoid",
                       "kelo_complete_stops", "kelo_skip_stop", "kelo_complete_stop",
                       "kelo_reopen_stop"):
            out.append("%s\t%s\t%s" % (export, a, t))
        out.append("kelo_journal_take\t" + a)
        out.append("kelo_free\t" + a)
        # As a routing answer to a started controller, then a few fixes.
        b = new()
        out.append("kelo_start\t%s\t%s" % (b, hextext(START.encode())))
        out.append("kelo_route_answer\t%s\t1\t%s" % (b, t))
        for i in range(3):
            out.append("kelo_update\t%s\t%d\t402acc6a7ef9db23\t404a4245a1cac083\t4024000000000000"
                       "\t4040000000000000\t4014000000000000" % (b, 1000 * (i + 1)))
        out.append("kelo_free\t" + b)
        # As a matching answer to a controller in free drive.
        c = new()
        out.append("kelo_start_free_drive\t%s\t-" % c)
        for i in range(3):
            out.append("kelo_update\t%s\t%d\t402acc6a7ef9db23\t404a4245a1cac083\t4024000000000000"
                       "\t4040000000000000\t4014000000000000" % (c, 1000 * (i + 1)))
        out.append("kelo_match_answer\t%s\t1\t%s" % (c, t))
        out.append("kelo_update\t%s\t5000\t402acc6a7ef9db23\t404a4245a1cac083\t4024000000000000"
                   "\t4040000000000000\t4014000000000000" % c)
        out.append("kelo_free\t" + c)
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main(sys.argv[1:])
