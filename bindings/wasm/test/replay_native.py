#!/usr/bin/env python3
"""Makes the calls of a transcript written by drive_test.mjs on a native
libkelo.so and compares every answer with the one the WebAssembly build gave,
byte for byte.

    replay_native.py LIBKELO TRANSCRIPT

Exits 1 at the first answer that differs, showing where."""
import ctypes
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python"))
import kelo  # noqa: E402  (the ctypes binding: the exports with their argument types)


def argument(kind, value, handles):
    if kind == "handle":
        return None if value is None else handles[value]
    if kind == "text":
        return None if value is None else value.encode("utf-8")
    if kind in ("u64", "i64", "u32"):
        return int(value)
    if kind == "f64":
        return float(value)  # "NaN", "Infinity" and "-Infinity" included
    if kind == "bool":
        return bool(value)
    raise ValueError("unknown argument kind " + kind)


def show(text, at):
    return repr(text[max(0, at - 60):at + 60])


def main(library, path):
    lib = kelo.Library(library)
    handles = {}
    calls = texts = 0
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            entry = json.loads(line)
            name = entry["call"]
            args = [argument(k, v, handles) for k, v in entry["args"]]
            raw = getattr(lib, name)(*args)
            calls += 1
            ret = entry["ret"]
            if ret == "handle":
                if (raw is None) != (entry["result"] is None):
                    sys.exit("call %d, %s: the native library answered %s" % (n, name, raw))
                if raw is not None:
                    handles[entry["result"]] = raw
                continue
            if ret == "void":
                if name == "kelo_free":
                    for k, h in list(handles.items()):
                        if h == args[0]:
                            del handles[k]
                continue
            if ret == "static":
                got = raw
            elif ret != "text":
                sys.exit("call %d, %s: an unknown kind of result: %s" % (n, name, ret))
            else:
                got = None if raw is None else ctypes.string_at(raw)
                if raw is not None:
                    lib.kelo_free_string(raw)
                texts += 1
            want = entry["result"]
            want = None if want is None else want.encode("utf-8")
            if got != want:
                if got is None or want is None:
                    sys.exit("call %d, %s: native %r, WebAssembly %r" % (n, name, got, want))
                at = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b),
                          min(len(got), len(want)))
                sys.exit("call %d, %s: the answers differ at byte %d\n  native:      %s\n"
                         "  WebAssembly: %s" % (n, name, at, show(got, at), show(want, at)))
    print("%d calls replayed on %s: all %d answers byte-identical to the WebAssembly build's"
          % (calls, library, texts))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
