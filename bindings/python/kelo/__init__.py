"""kelo for Python: the turn-by-turn navigation engine through ctypes.

    import kelo
    with kelo.Controller({"arrive_m": 30}) as nav:
        events = nav.start({"from": {"lng": 13.388, "lat": 52.517},
                            "stops": [{"id": "end", "at": {"lng": 13.397, "lat": 52.529}}]})
        need = next(e for e in events if e["type"] == "need_route")
        events = nav.route_answer(need["id"], answer_text)   # from your routing service
        events = nav.update(time_ms, lng, lat, speed=12.0, course=87.0, accuracy=5.0)

Every command returns the engine's events as a list of dicts (json.loads of
the returned text), typed as `kelo.types.Event`: a union of one TypedDict per
event type, told apart by "type" (a checker narrows `e` to NeedRouteEvent
after `e["type"] == "need_route"`). A command the engine refuses returns its
one error event, [{"message": ..., "type": "error"}]; nothing is raised for it.

Arguments are checked before the call, and a value the C function cannot take
exactly is refused: an integer argument must be an int (not a bool, not a
float: tick(1.9) raises TypeError) within the C type's range (ValueError,
also an OverflowError, outside it); journal() takes True or False; a text
must be str or bytes without a NUL character (the C functions read text up to
its first NUL, so "s1\\0junk" would name stop "s1": ValueError) and a str must
be encodable as UTF-8 (no lone surrogates: ValueError).

The library is looked up in this order (find_library): the `library`
argument, the path in the environment variable KELO_LIBRARY, the libkelo.so
the package carries beside this module (a wheel built with a library), the
libdir that pkg-config gives for kelo (an installed library: `cmake --install`
writes kelo.pc), the library folders of the prefix this package is installed
in (`cmake --install --prefix P` and `pip install --prefix P` side by side),
then the system's library search (libkelo.so).

Each text the library returns is freed with kelo_free_string exactly once,
right after it has been copied; kelo_version's text is static and never freed.
A Controller's handle is freed by close(), by leaving a `with` block, or when
the object is collected.

Threads: a Controller may be used from several threads (a GPS callback and a
network callback, say). Each Controller holds a lock, and its calls run one at
a time, in the order the threads take the lock, so that no two calls overlap
on the handle (ctypes lets other threads run while a C function runs).
Different Controllers run in parallel. The functions without a controller
(version, language_for, route_parse) may be called from any thread.
"""
from __future__ import annotations

import ctypes
import ctypes.util
import json
import math
import operator
import os
import subprocess
import sysconfig
import threading
from typing import Any, Callable, List, Mapping, Optional, Sequence, Union, cast

from .types import Event, RouteParseResult, StopStates, StopsLeft

__all__ = ["Controller", "Library", "RangeError", "find_library", "language_for", "route_parse",
           "version", "Event", "RouteParseResult", "StopStates", "StopsLeft"]

#: What a JSON input may be: a value for json.dumps (dict, list, ...), JSON text, or UTF-8 bytes.
JsonInput = Union[str, bytes, Mapping[str, Any], Sequence[Any]]

_NAN = math.nan
_U64 = (1 << 64) - 1
_I64 = (-(1 << 63), (1 << 63) - 1)
_HERE = os.path.dirname(os.path.abspath(__file__))
_LIBRARY_NAME = "libkelo.so"


class RangeError(ValueError, OverflowError):
    """An integer argument outside the range of the C parameter it goes to."""


def _pkg_config_libdir() -> Optional[str]:
    """The libdir of an installed kelo.pc (PKG_CONFIG_PATH is honoured), or None."""
    try:
        done = subprocess.run(["pkg-config", "--variable=libdir", "kelo"], capture_output=True,
                              text=True, timeout=30, check=False)
    except (OSError, subprocess.SubprocessError):
        return None
    libdir = done.stdout.strip()
    return os.path.normpath(libdir) if done.returncode == 0 and libdir else None


def _prefix_libdirs() -> List[str]:
    """The library folders of the prefix this package is installed in, when it lies in
    PREFIX/lib*/pythonX.Y/site-packages (or dist-packages)."""
    packages_dir = os.path.dirname(_HERE)
    packages, python_dir = os.path.basename(packages_dir), os.path.dirname(packages_dir)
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


def find_library() -> Optional[str]:
    """The path (or name) of libkelo.so to load: KELO_LIBRARY, else the one
    beside this module, else the first libkelo.so in pkg-config's libdir for
    kelo or in the prefix this package is installed in, else what the system's
    library search finds. None when nothing is found."""
    path = os.environ.get("KELO_LIBRARY")
    if path:
        return path
    libdir = _pkg_config_libdir()
    for directory in [_HERE] + ([libdir] if libdir else []) + _prefix_libdirs():
        candidate = os.path.join(directory, _LIBRARY_NAME)
        if os.path.exists(candidate):
            return candidate
    return ctypes.util.find_library("kelo")


class Library:
    """The loaded libkelo.so with the argument and result types of its exports
    (the kelo_* attributes are the C functions themselves)."""

    path: str
    kelo_version: Any
    kelo_new: Any
    kelo_free: Any
    kelo_free_string: Any
    kelo_start: Any
    kelo_start_free_drive: Any
    kelo_stop: Any
    kelo_update: Any
    kelo_tick: Any
    kelo_motion: Any
    kelo_route_answer: Any
    kelo_route_failed: Any
    kelo_match_answer: Any
    kelo_match_failed: Any
    kelo_set_stops: Any
    kelo_set_avoid: Any
    kelo_skip_stop: Any
    kelo_complete_stop: Any
    kelo_complete_stops: Any
    kelo_reopen_stop: Any
    kelo_accept_faster: Any
    kelo_choose_alternative: Any
    kelo_reports_off: Any
    kelo_journal: Any
    kelo_journal_take: Any
    kelo_language_for: Any
    kelo_route_parse: Any
    kelo_stop_states: Any
    kelo_stops_left: Any

    def __init__(self, path: Optional[str] = None) -> None:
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

    def take(self, pointer: Optional[int]) -> Optional[str]:
        """Copies a returned text and frees it, once. None for a NULL result."""
        if pointer is None:
            return None
        try:
            return ctypes.string_at(pointer).decode("utf-8")
        finally:
            self.kelo_free_string(pointer)


_default: Optional[Library] = None
_default_lock = threading.Lock()


def _library(library: Optional[Library]) -> Library:
    global _default
    if library is not None:
        return library
    with _default_lock:
        if _default is None:
            _default = Library()
        return _default


def _encode(text: Union[str, bytes], what: str) -> bytes:
    """UTF-8 bytes for a C text, which ends at its first NUL: a NUL inside is refused."""
    if isinstance(text, str):
        try:
            data = text.encode("utf-8")
        except UnicodeEncodeError as e:
            raise ValueError("%s is not valid UTF-8 text (%s)" % (what, e.reason)) from None
    else:
        data = bytes(text)
    if b"\0" in data:
        raise ValueError("%s holds a NUL character at %d: the library would read only the text "
                         "before it" % (what, data.index(b"\0")))
    return data


def _text(value: Optional[JsonInput], what: str) -> Optional[bytes]:
    """A JSON input: None stays NULL, str and bytes are JSON text, anything else
    becomes JSON (json.dumps)."""
    if value is None:
        return None
    if not isinstance(value, (str, bytes, bytearray)):
        try:
            value = json.dumps(value, ensure_ascii=False, allow_nan=False)
        except ValueError as e:  # NaN or infinity, which JSON cannot write
            raise ValueError("%s: %s" % (what, e)) from None
    return _encode(value, what)


def _plain(text: Optional[Union[str, bytes]], what: str) -> Optional[bytes]:
    """A plain (not JSON) text such as a stop id; None stays NULL."""
    if text is None:
        return None
    if not isinstance(text, (str, bytes, bytearray)):
        raise TypeError("%s must be str or bytes, not %s" % (what, type(text).__name__))
    return _encode(text, what)


def _int(value: int, low: int, high: int, what: str) -> int:
    """An integer for a C integer parameter, taken only when it fits exactly."""
    if isinstance(value, bool):
        raise TypeError("%s must be an int, not bool" % what)
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError("%s must be an int, not %s (a float is not rounded)"
                        % (what, type(value).__name__)) from None
    if not low <= number <= high:
        raise RangeError("%s %d is outside %d..%d" % (what, number, low, high))
    return number


def _id(value: int) -> int:
    return _int(value, 0, _U64, "request id")


def _float(value: float, what: str) -> float:
    """A double for the engine: an int or a float (a bool or a text is refused)."""
    if isinstance(value, (bool, str, bytes)) or not hasattr(type(value), "__float__"):
        raise TypeError("%s must be a float or an int, not %s" % (what, type(value).__name__))
    return float(value)


def _optional(value: Optional[float], what: str) -> float:
    """A double where None means "not available" (NaN)."""
    return _NAN if value is None else _float(value, what)


def version(library: Optional[Library] = None) -> str:
    """The library version, "MAJOR.MINOR.PATCH" (static text; nothing to free)."""
    return cast(bytes, _library(library).kelo_version()).decode("utf-8")


def language_for(locale: Optional[Union[str, bytes]], library: Optional[Library] = None) -> str:
    """The narrative language tag for a device locale: "de_AT" gives "de-DE"."""
    lib = _library(library)
    return _returned(lib.take(lib.kelo_language_for(_plain(locale, "locale"))))


def route_parse(answer: Optional[JsonInput], library: Optional[Library] = None) \
        -> RouteParseResult:
    """A routing answer (text or dict) read without a controller: the route
    object of the "route" event, or {"error": text}."""
    lib = _library(library)
    return cast(RouteParseResult,
                json.loads(_returned(lib.take(lib.kelo_route_parse(_text(answer, "answer"))))))


def _returned(text: Optional[str]) -> str:
    if text is None:
        raise RuntimeError("the library returned no text")
    return text


class Controller:
    """One navigation run: a handle from kelo_new, freed by close(). Its calls
    are serialised by a lock of its own, so threads may share it."""

    def __init__(self, options: Optional[JsonInput] = None,
                 library: Optional[Library] = None) -> None:
        """`options`: a dict, JSON text, or None for every default."""
        self._lock = threading.Lock()
        self._h: Optional[int] = None
        self._lib = _library(library)
        self._h = self._lib.kelo_new(_text(options, "options"))
        if not self._h:
            self._h = None
            raise ValueError("the options do not decode")

    # ---- lifetime

    def close(self) -> None:
        """Frees the handle; later calls raise ValueError. Closing twice is fine."""
        lock = getattr(self, "_lock", None)
        if lock is None:  # __init__ did not get as far as the lock
            return
        with lock:
            h, self._h = self._h, None
            if h:
                self._lib.kelo_free(h)

    def __enter__(self) -> Controller:
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        self.close()

    @property
    def closed(self) -> bool:
        return self._h is None

    def _call(self, fn: Callable[..., Optional[int]], *args: Any) -> str:
        """Calls fn(handle, *args) under the lock and takes the text it returns."""
        with self._lock:
            if self._h is None:
                raise ValueError("the controller is closed")
            return _returned(self._lib.take(fn(self._h, *args)))

    def _events(self, fn: Callable[..., Optional[int]], *args: Any) -> List[Event]:
        return cast(List[Event], json.loads(self._call(fn, *args)))

    # ---- starting and stopping

    def start(self, params: JsonInput) -> List[Event]:
        """Starts guidance: params as a dict or JSON text (from, stops, ...)."""
        return self._events(self._lib.kelo_start, _text(params, "start parameters"))

    def start_free_drive(self, params: Optional[JsonInput] = None) -> List[Event]:
        """Starts free drive; None uses the default parameters."""
        return self._events(self._lib.kelo_start_free_drive,
                            _text(params, "free drive parameters"))

    def stop(self) -> List[Event]:
        return self._events(self._lib.kelo_stop)

    # ---- time and position

    def update(self, time_ms: int, lng: float, lat: float, speed: Optional[float] = None,
               course: Optional[float] = None, accuracy: Optional[float] = None) -> List[Event]:
        """One position fix. Speed (m/s), course (degrees) and accuracy (m) may
        be None when unknown. time_ms is the host clock in milliseconds; a
        negative time is passed bit for bit, as the engine reads it."""
        t = _int(time_ms, _I64[0], _U64, "time_ms") & _U64
        return self._events(self._lib.kelo_update, t, _float(lng, "lng"), _float(lat, "lat"),
                            _optional(speed, "speed"), _optional(course, "course"),
                            _optional(accuracy, "accuracy"))

    def tick(self, time_ms: int) -> List[Event]:
        return self._events(self._lib.kelo_tick, _int(time_ms, *_I64, "time_ms"))

    def motion(self, time_ms: int, yaw_rate: float, acc_x: Optional[float],
               acc_y: Optional[float]) -> List[Event]:
        """One motion-sensor sample; always returns []."""
        return self._events(self._lib.kelo_motion, _int(time_ms, *_I64, "time_ms"),
                            _float(yaw_rate, "yaw_rate"), _optional(acc_x, "acc_x"),
                            _optional(acc_y, "acc_y"))

    # ---- answers from the services

    def route_answer(self, request_id: int, answer: Optional[JsonInput]) -> List[Event]:
        """The routing service's answer (text or dict) to need_route
        `request_id`; None counts as a failure."""
        return self._events(self._lib.kelo_route_answer, _id(request_id),
                            _text(answer, "answer"))

    def route_failed(self, request_id: int) -> List[Event]:
        return self._events(self._lib.kelo_route_failed, _id(request_id))

    def match_answer(self, request_id: int, answer: Optional[JsonInput]) -> List[Event]:
        """The map-matching answer (text or dict) to need_match `request_id`."""
        return self._events(self._lib.kelo_match_answer, _id(request_id),
                            _text(answer, "answer"))

    def match_failed(self, request_id: int) -> List[Event]:
        return self._events(self._lib.kelo_match_failed, _id(request_id))

    # ---- stops and route choices

    def set_stops(self, stops: JsonInput) -> List[Event]:
        """The stops still to serve: a list of stop dicts or JSON text."""
        return self._events(self._lib.kelo_set_stops, _text(stops, "stops"))

    def set_avoid(self, words: JsonInput) -> List[Event]:
        """A list of "tolls", "highways", "ferries", "unpaved" (or JSON text)."""
        return self._events(self._lib.kelo_set_avoid, _text(words, "avoid list"))

    def skip_stop(self, stop_id: Union[str, bytes]) -> List[Event]:
        return self._events(self._lib.kelo_skip_stop, _plain(stop_id, "stop id"))

    def complete_stop(self, stop_id: Union[str, bytes]) -> List[Event]:
        return self._events(self._lib.kelo_complete_stop, _plain(stop_id, "stop id"))

    def complete_stops(self, stop_ids: JsonInput) -> List[Event]:
        """A list of stop ids (or JSON text)."""
        return self._events(self._lib.kelo_complete_stops, _text(stop_ids, "stop ids"))

    def reopen_stop(self, stop_id: Union[str, bytes]) -> List[Event]:
        return self._events(self._lib.kelo_reopen_stop, _plain(stop_id, "stop id"))

    def accept_faster(self) -> List[Event]:
        return self._events(self._lib.kelo_accept_faster)

    def choose_alternative(self, index: int) -> List[Event]:
        return self._events(self._lib.kelo_choose_alternative,
                            _int(index, 0, (1 << 32) - 1, "index"))

    def reports_off(self) -> List[Event]:
        return self._events(self._lib.kelo_reports_off)

    # ---- journal and queries

    def journal(self, on: bool) -> None:
        """Switches the journal on (a header line is written) or off."""
        if not isinstance(on, bool):
            raise TypeError("journal takes True or False, not %s" % type(on).__name__)
        with self._lock:
            if self._h is None:
                raise ValueError("the controller is closed")
            self._lib.kelo_journal(self._h, on)

    def journal_take(self) -> str:
        """The journal lines written so far, as text (one JSON object a line)."""
        return self._call(self._lib.kelo_journal_take)

    def stop_states(self) -> StopStates:
        """[{"id": ..., "state": ...}] for every stop the controller knows."""
        return cast(StopStates, json.loads(self._call(self._lib.kelo_stop_states)))

    def stops_left(self) -> StopsLeft:
        """The stops still ahead, each with its "state"."""
        return cast(StopsLeft, json.loads(self._call(self._lib.kelo_stops_left)))
