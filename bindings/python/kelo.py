"""kelo for Python: the turn-by-turn navigation engine through ctypes.

    import kelo
    with kelo.Controller({"arrive_m": 30}) as nav:
        events = nav.start({"from": {"lng": 13.388, "lat": 52.517},
                            "stops": [{"id": "end", "at": {"lng": 13.397, "lat": 52.529}}]})
        need = next(e for e in events if e["type"] == "need_route")
        events = nav.route_answer(need["id"], answer_text)   # from your routing service
        events = nav.update(time_ms, lng, lat, speed=12.0, course=87.0, accuracy=5.0)

Every command returns the engine's events as a list of dicts (json.loads of
the returned text). A command the engine refuses returns its one error event,
[{"message": ..., "type": "error"}]; nothing is raised for it.

Install it with `pip install .` from bindings/python (it is one module; nothing
is compiled). The library is looked up in this order (find_library): the
`library` argument, the path in the environment variable KELO_LIBRARY, the
libdir that pkg-config gives for kelo (an installed library: `cmake --install`
writes kelo.pc), the library folders of the prefix this module is installed in
(`cmake --install --prefix P` and `pip install --prefix P` side by side), then
the system's library search (libkelo.so).

Each text the library returns is freed with kelo_free_string exactly once,
right after it has been copied; kelo_version's text is static and never freed.
A Controller's handle is freed by close(), by leaving a `with` block, or when
the object is collected.

Threads: a Controller must not be used from two threads at once; different
Controllers may run on different threads. The functions without a controller
(version, language_for, route_parse) may be called from any thread.
"""

import ctypes
import ctypes.util
import json
import math
import os
import subprocess
import sysconfig

__all__ = ["Controller", "Library", "find_library", "language_for", "route_parse", "version"]

_NAN = math.nan
_I64 = (-(1 << 63), (1 << 63) - 1)


def _pkg_config_libdir():
    """The libdir of an installed kelo.pc (PKG_CONFIG_PATH is honoured), or None."""
    try:
        done = subprocess.run(["pkg-config", "--variable=libdir", "kelo"], capture_output=True,
                              text=True, timeout=30, check=False)
    except (OSError, subprocess.SubprocessError):
        return None
    libdir = done.stdout.strip()
    return os.path.normpath(libdir) if done.returncode == 0 and libdir else None


def _prefix_libdirs():
    """The library folders of the prefix this module is installed in, when it lies in
    PREFIX/lib*/pythonX.Y/site-packages (or dist-packages)."""
    here = os.path.dirname(os.path.abspath(__file__))
    packages, python_dir = os.path.split(here)[1], os.path.dirname(here)
    lib_dir = os.path.dirname(python_dir)
    if packages not in ("site-packages", "dist-packages") or \
            not os.path.basename(python_dir).startswith("python"):
        return []
    prefix = os.path.dirname(lib_dir)
    dirs = [lib_dir, os.path.join(prefix, "lib"), os.path.join(prefix, "lib64")]
    multiarch = sysconfig.get_config_var("MULTIARCH")
    if multiarch:
        dirs.append(os.path.join(prefix, "lib", multiarch))
    return list(dict.fromkeys(dirs))


def find_library():
    """The path (or name) of libkelo.so to load: KELO_LIBRARY, else the first
    libkelo.so in pkg-config's libdir for kelo or in the prefix this module is
    installed in, else what the system's library search finds. None when
    nothing is found."""
    path = os.environ.get("KELO_LIBRARY")
    if path:
        return path
    libdir = _pkg_config_libdir()
    for directory in ([libdir] if libdir else []) + _prefix_libdirs():
        candidate = os.path.join(directory, "libkelo.so")
        if os.path.exists(candidate):
            return candidate
    return ctypes.util.find_library("kelo")


class Library:
    """The loaded libkelo.so with the argument and result types of its exports."""

    def __init__(self, path=None):
        path = path or find_library()
        if not path:
            raise OSError("libkelo.so not found: set KELO_LIBRARY to its path, or install the "
                          "library where pkg-config or the system's library search finds it")
        self.path = path
        lib = ctypes.CDLL(path)
        h, s, out = ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p
        u64, i64, u32, f64 = ctypes.c_uint64, ctypes.c_int64, ctypes.c_uint32, ctypes.c_double
        # Returned texts are taken as plain pointers (c_void_p), never as
        # c_char_p, which would copy them and lose the pointer to free.
        signatures = {
            "kelo_version": (ctypes.c_char_p, []),
            "kelo_new": (h, [s]),
            "kelo_free": (None, [h]),
            "kelo_free_string": (None, [ctypes.c_void_p]),
            "kelo_start": (out, [h, s]),
            "kelo_start_free_drive": (out, [h, s]),
            "kelo_stop": (out, [h]),
            "kelo_update": (out, [h, u64, f64, f64, f64, f64, f64]),
            "kelo_tick": (out, [h, i64]),
            "kelo_motion": (out, [h, i64, f64, f64, f64]),
            "kelo_route_answer": (out, [h, u64, s]),
            "kelo_route_failed": (out, [h, u64]),
            "kelo_match_answer": (out, [h, u64, s]),
            "kelo_match_failed": (out, [h, u64]),
            "kelo_set_stops": (out, [h, s]),
            "kelo_set_avoid": (out, [h, s]),
            "kelo_skip_stop": (out, [h, s]),
            "kelo_complete_stop": (out, [h, s]),
            "kelo_complete_stops": (out, [h, s]),
            "kelo_reopen_stop": (out, [h, s]),
            "kelo_accept_faster": (out, [h]),
            "kelo_choose_alternative": (out, [h, u32]),
            "kelo_reports_off": (out, [h]),
            "kelo_journal": (None, [h, ctypes.c_bool]),
            "kelo_journal_take": (out, [h]),
            "kelo_language_for": (out, [s]),
            "kelo_route_parse": (out, [s]),
            "kelo_stop_states": (out, [h]),
            "kelo_stops_left": (out, [h]),
        }
        for name, (restype, argtypes) in signatures.items():
            fn = getattr(lib, name)
            fn.restype = restype
            fn.argtypes = argtypes
            setattr(self, name, fn)
        self._cdll = lib

    def take(self, pointer):
        """Copies a returned text and frees it, once. None for a NULL result."""
        if pointer is None:
            return None
        try:
            return ctypes.string_at(pointer).decode("utf-8")
        finally:
            self.kelo_free_string(pointer)


_default = None


def _library(library):
    global _default
    if library is not None:
        return library
    if _default is None:
        _default = Library()
    return _default


def _text(value):
    """Input text: None stays NULL, str is UTF-8, anything else becomes JSON."""
    if value is None:
        return None
    if isinstance(value, bytes):
        return value
    if not isinstance(value, str):
        value = json.dumps(value, ensure_ascii=False, allow_nan=False)
    return value.encode("utf-8")


def _plain(text):
    """A plain (not JSON) text such as a stop id; None stays NULL."""
    if text is None or isinstance(text, bytes):
        return text
    return str(text).encode("utf-8")


def _int(value, low, high, what):
    value = int(value)
    if not low <= value <= high:
        raise OverflowError(f"{what} {value} is outside {low}..{high}")
    return value


def _id(value):
    return _int(value, 0, (1 << 64) - 1, "request id")


def _number(value):
    """A float for the engine; None means "not available" (NaN)."""
    return _NAN if value is None else float(value)


def version(library=None):
    """The library version, "MAJOR.MINOR.PATCH" (static text; nothing to free)."""
    return _library(library).kelo_version().decode("utf-8")


def language_for(locale, library=None):
    """The narrative language tag for a device locale: "de_AT" gives "de-DE"."""
    lib = _library(library)
    return lib.take(lib.kelo_language_for(_text(locale)))


def route_parse(answer, library=None):
    """A routing answer (text or dict) read without a controller: the route
    object of the "route" event, or {"error": text}."""
    lib = _library(library)
    return json.loads(lib.take(lib.kelo_route_parse(_text(answer))))


class Controller:
    """One navigation run: a handle from kelo_new, freed by close()."""

    def __init__(self, options=None, library=None):
        """`options`: a dict, JSON text, or None for every default."""
        self._lib = _library(library)
        self._h = self._lib.kelo_new(_text(options))
        if not self._h:
            self._h = None
            raise ValueError("the options do not decode")

    # ---- lifetime

    def close(self):
        """Frees the handle; later calls raise ValueError. Closing twice is fine."""
        h, self._h = getattr(self, "_h", None), None
        if h:
            self._lib.kelo_free(h)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        self.close()

    @property
    def closed(self):
        return self._h is None

    def _handle(self):
        if self._h is None:
            raise ValueError("the controller is closed")
        return self._h

    def _events(self, pointer):
        text = self._lib.take(pointer)
        if text is None:
            raise RuntimeError("the library returned no text")
        return json.loads(text)

    # ---- starting and stopping

    def start(self, params):
        """Starts guidance: params as a dict or JSON text (from, stops, ...)."""
        return self._events(self._lib.kelo_start(self._handle(), _text(params)))

    def start_free_drive(self, params=None):
        """Starts free drive; None uses the default parameters."""
        return self._events(self._lib.kelo_start_free_drive(self._handle(), _text(params)))

    def stop(self):
        return self._events(self._lib.kelo_stop(self._handle()))

    # ---- time and position

    def update(self, time_ms, lng, lat, speed=None, course=None, accuracy=None):
        """One position fix. Speed (m/s), course (degrees) and accuracy (m) may
        be None when unknown. time_ms is the host clock in milliseconds; a
        negative time is passed bit for bit, as the engine reads it."""
        t = _int(time_ms, _I64[0], (1 << 64) - 1, "time_ms") & ((1 << 64) - 1)
        return self._events(self._lib.kelo_update(
            self._handle(), t, float(lng), float(lat), _number(speed), _number(course),
            _number(accuracy)))

    def tick(self, time_ms):
        t = _int(time_ms, *_I64, "time_ms")
        return self._events(self._lib.kelo_tick(self._handle(), t))

    def motion(self, time_ms, yaw_rate, acc_x, acc_y):
        """One motion-sensor sample; always returns []."""
        t = _int(time_ms, *_I64, "time_ms")
        return self._events(self._lib.kelo_motion(
            self._handle(), t, float(yaw_rate), _number(acc_x), _number(acc_y)))

    # ---- answers from the services

    def route_answer(self, request_id, answer):
        """The routing service's answer (text or dict) to need_route
        `request_id`; None counts as a failure."""
        return self._events(self._lib.kelo_route_answer(
            self._handle(), _id(request_id), _text(answer)))

    def route_failed(self, request_id):
        return self._events(self._lib.kelo_route_failed(self._handle(), _id(request_id)))

    def match_answer(self, request_id, answer):
        """The map-matching answer (text or dict) to need_match `request_id`."""
        return self._events(self._lib.kelo_match_answer(
            self._handle(), _id(request_id), _text(answer)))

    def match_failed(self, request_id):
        return self._events(self._lib.kelo_match_failed(self._handle(), _id(request_id)))

    # ---- stops and route choices

    def set_stops(self, stops):
        """The stops still to serve: a list of stop dicts or JSON text."""
        return self._events(self._lib.kelo_set_stops(self._handle(), _text(stops)))

    def set_avoid(self, words):
        """A list of "tolls", "highways", "ferries", "unpaved" (or JSON text)."""
        return self._events(self._lib.kelo_set_avoid(self._handle(), _text(words)))

    def skip_stop(self, stop_id):
        return self._events(self._lib.kelo_skip_stop(self._handle(), _plain(stop_id)))

    def complete_stop(self, stop_id):
        return self._events(
            self._lib.kelo_complete_stop(self._handle(), _plain(stop_id)))

    def complete_stops(self, stop_ids):
        """A list of stop ids (or JSON text)."""
        return self._events(self._lib.kelo_complete_stops(self._handle(), _text(stop_ids)))

    def reopen_stop(self, stop_id):
        return self._events(self._lib.kelo_reopen_stop(self._handle(), _plain(stop_id)))

    def accept_faster(self):
        return self._events(self._lib.kelo_accept_faster(self._handle()))

    def choose_alternative(self, index):
        i = _int(index, 0, (1 << 32) - 1, "index")
        return self._events(self._lib.kelo_choose_alternative(self._handle(), i))

    def reports_off(self):
        return self._events(self._lib.kelo_reports_off(self._handle()))

    # ---- journal and queries

    def journal(self, on):
        """Switches the journal on (a header line is written) or off."""
        self._lib.kelo_journal(self._handle(), bool(on))

    def journal_take(self):
        """The journal lines written so far, as text (one JSON object a line)."""
        return self._lib.take(self._lib.kelo_journal_take(self._handle()))

    def stop_states(self):
        """[{"id": ..., "state": ...}] for every stop the controller knows."""
        return self._events(self._lib.kelo_stop_states(self._handle()))

    def stops_left(self):
        """The stops still ahead, each with its "state"."""
        return self._events(self._lib.kelo_stops_left(self._handle()))
