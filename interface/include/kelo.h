/*
 * kelo — turn-by-turn navigation engine.
 *
 * The host creates one controller per navigation run, drives it with the
 * commands below and reads back, after every command, a newly allocated JSON
 * array of events. The engine performs no I/O and reads no clock: times come
 * in with fixes (kelo_update) and ticks (kelo_tick), routes come in as the
 * answers of the host's routing service (kelo_route_answer).
 *
 * Ownership:
 *   - A handle lives from kelo_new to kelo_free. Calls on one handle must not
 *     overlap; different handles may be used on different threads at once.
 *   - Every char* returned (except kelo_version's) is newly allocated and must
 *     be released exactly once with kelo_free_string. Returned strings do not
 *     depend on the handle and may be freed after kelo_free.
 *   - Input strings are borrowed for the call only: NUL-terminated UTF-8. A
 *     NULL pointer or invalid UTF-8 counts as a missing text.
 *
 * A command that cannot run returns an array holding one error event, e.g.
 *   [{"message":"no controller","type":"error"}]
 * and leaves the controller untouched.
 *
 * No function ends the host's process. When the heap runs out inside a
 * command, the command answers [{"message":"out of memory","type":"error"}]:
 * nothing changed when it was still reading its input (an answer can then be
 * handed in again), and otherwise the controller stays usable, without a
 * change half made. When not even that text can be allocated, the function
 * returns NULL; kelo_new returns NULL when there is no memory for a
 * controller, and kelo_journal leaves the journal off when there is none for
 * its header.
 *
 * Every input record, event and field, with units, defaults and examples:
 * docs/reference.md, generated from the JSON Schemas in docs/schema/.
 */
#ifndef KELO_H
#define KELO_H

#include <stdbool.h>
#include <stdint.h>

#if defined(__GNUC__) || defined(__clang__)
#define KELO_API __attribute__((visibility("default")))
#else
#define KELO_API
#endif

#ifdef __cplusplus
#define KELO_NOEXCEPT noexcept
extern "C" {
#else
#define KELO_NOEXCEPT
#endif

/* Opaque controller handle. */
typedef struct kelo_controller kelo_controller;

/* Library version, "0.2.10". Static text: never pass it to kelo_free_string.
 * Reference: docs/reference.md#kelo_version */
KELO_API const char* kelo_version(void) KELO_NOEXCEPT;

/* Creates a controller from options JSON (NULL, empty or blank text: all
 * defaults). Returns NULL when the options do not decode. Free with kelo_free.
 * Reference: docs/reference.md#kelo_new */
KELO_API kelo_controller* kelo_new(const char* options) KELO_NOEXCEPT;

/* Destroys a controller and everything it owns. NULL is ignored.
 * Reference: docs/reference.md#kelo_free */
KELO_API void kelo_free(kelo_controller* h) KELO_NOEXCEPT;

/* Releases a string returned by a kelo_ function (any but kelo_version), once.
 * NULL is ignored.
 * Reference: docs/reference.md#kelo_free_string */
KELO_API void kelo_free_string(char* s) KELO_NOEXCEPT;

/* Starts guidance with start parameters JSON {"from","heading","stops",...}
 * (NULL: error "no start parameters"). Returns the events, "state" loading and
 * a "need_route" to answer; free with kelo_free_string.
 * Reference: docs/reference.md#kelo_start */
KELO_API char* kelo_start(kelo_controller* h, const char* params) KELO_NOEXCEPT;

/* Starts free drive (no route) with optional parameters JSON {"costing",
 * "language","units","extra"}; NULL or blank text uses the defaults. Returns the
 * events; free with kelo_free_string.
 * Reference: docs/reference.md#kelo_start_free_drive */
KELO_API char* kelo_start_free_drive(kelo_controller* h, const char* params) KELO_NOEXCEPT;

/* Stops guidance or free drive and hands over the remaining speed probes; the
 * controller returns to idle. Returns the events; free with kelo_free_string.
 * Reference: docs/reference.md#kelo_stop */
KELO_API char* kelo_stop(kelo_controller* h) KELO_NOEXCEPT;

/* Feeds one position fix: time in ms of the host clock (read as a signed
 * number, bit for bit), position in degrees, speed in m/s, course in degrees,
 * accuracy in m. Pass NaN for an unknown speed, course or accuracy. Returns the
 * events ("progress", announcements, ...); free with kelo_free_string. A fix
 * whose lng or lat is not a finite number is refused with the error "no
 * position" and changes nothing.
 * Reference: docs/reference.md#kelo_update */
KELO_API char* kelo_update(kelo_controller* h, uint64_t time_ms, double lng, double lat,
                           double speed, double course, double accuracy) KELO_NOEXCEPT;

/* Tells the controller the current time (ms, the clock of the fixes); sends
 * due retries and estimates the position while fixes are lost. Call it about
 * once a second. Returns the events; free with kelo_free_string.
 * Reference: docs/reference.md#kelo_tick */
KELO_API char* kelo_tick(kelo_controller* h, int64_t time_ms) KELO_NOEXCEPT;

/* Feeds one motion-sensor sample: time in ms, yaw rate in degrees per second,
 * two horizontal accelerations in m/s^2 (not finite: 0). Always returns [];
 * free it with kelo_free_string all the same.
 * Reference: docs/reference.md#kelo_motion */
KELO_API char* kelo_motion(kelo_controller* h, int64_t time_ms, double yaw_rate, double acc_x,
                           double acc_y) KELO_NOEXCEPT;

/* Hands over the routing service's answer text, unchanged, to the
 * "need_route" with this id; a stale id is ignored. A NULL answer counts as
 * kelo_route_failed(id). Returns the events; free with kelo_free_string.
 * Reference: docs/reference.md#kelo_route_answer */
KELO_API char* kelo_route_answer(kelo_controller* h, uint64_t id, const char* answer) KELO_NOEXCEPT;

/* Reports that the route request with this id failed (no answer, or an error
 * of the service). Returns the events; free with kelo_free_string.
 * Reference: docs/reference.md#kelo_route_failed */
KELO_API char* kelo_route_failed(kelo_controller* h, uint64_t id) KELO_NOEXCEPT;

/* Hands over the map-matching answer text to the "need_match" with this id. A
 * NULL answer counts as kelo_match_failed(id). Returns the events; free with
 * kelo_free_string.
 * Reference: docs/reference.md#kelo_match_answer */
KELO_API char* kelo_match_answer(kelo_controller* h, uint64_t id, const char* answer) KELO_NOEXCEPT;

/* Reports that the map-matching request with this id failed. Returns the
 * events; free with kelo_free_string.
 * Reference: docs/reference.md#kelo_match_failed */
KELO_API char* kelo_match_failed(kelo_controller* h, uint64_t id) KELO_NOEXCEPT;

/* Replaces the stops still to serve with a JSON array of stop objects
 * [{"id","at",...}]; may ask for a new route. Returns the events; free with
 * kelo_free_string.
 * Reference: docs/reference.md#kelo_set_stops */
KELO_API char* kelo_set_stops(kelo_controller* h, const char* stops) KELO_NOEXCEPT;

/* Replaces the avoid list with a JSON array of words ("tolls", "highways",
 * "ferries", "unpaved"; others are dropped); may ask for a new route. Returns
 * the events; free with kelo_free_string.
 * Reference: docs/reference.md#kelo_set_avoid */
KELO_API char* kelo_set_avoid(kelo_controller* h, const char* avoid) KELO_NOEXCEPT;

/* Skips the stop with this id (plain text, not JSON). Returns the events; free
 * with kelo_free_string.
 * Reference: docs/reference.md#kelo_skip_stop */
KELO_API char* kelo_skip_stop(kelo_controller* h, const char* stop_id) KELO_NOEXCEPT;

/* Marks the stop with this id (plain text) as done. Returns the events; free
 * with kelo_free_string.
 * Reference: docs/reference.md#kelo_complete_stop */
KELO_API char* kelo_complete_stop(kelo_controller* h, const char* stop_id) KELO_NOEXCEPT;

/* Marks every stop of a JSON array of ids as done. Returns the events; free
 * with kelo_free_string.
 * Reference: docs/reference.md#kelo_complete_stops */
KELO_API char* kelo_complete_stops(kelo_controller* h, const char* stop_ids) KELO_NOEXCEPT;

/* Brings back a done or skipped stop (id as plain text). Returns the events;
 * free with kelo_free_string.
 * Reference: docs/reference.md#kelo_reopen_stop */
KELO_API char* kelo_reopen_stop(kelo_controller* h, const char* stop_id) KELO_NOEXCEPT;

/* Switches to the faster route offered by the last "faster_route", if any.
 * Returns the events; free with kelo_free_string.
 * Reference: docs/reference.md#kelo_accept_faster */
KELO_API char* kelo_accept_faster(kelo_controller* h) KELO_NOEXCEPT;

/* Switches to the alternative at this index of the last "alternatives" event.
 * Returns the events; free with kelo_free_string.
 * Reference: docs/reference.md#kelo_choose_alternative */
KELO_API char* kelo_choose_alternative(kelo_controller* h, uint32_t index) KELO_NOEXCEPT;

/* Stops "report" events until a new start answer asks for them. Always
 * returns []; free it with kelo_free_string all the same.
 * Reference: docs/reference.md#kelo_reports_off */
KELO_API char* kelo_reports_off(kelo_controller* h) KELO_NOEXCEPT;

/* Switches the journal on (a header line is written) or off. NULL is ignored.
 * Reference: docs/reference.md#kelo_journal */
KELO_API void kelo_journal(kelo_controller* h, bool on) KELO_NOEXCEPT;

/* Takes the journal lines written so far, each ending with a line feed (not an
 * event array); they leave the controller. NULL handle: empty text. Free with
 * kelo_free_string.
 *
 * The journal has no size limit (a dropped line would break the replay): it
 * grows by about 170 bytes for every fix and 30 for every tick (about 0.75 MB
 * an hour at one of each a second) plus every routing answer in full (a traffic check
 * every 3 minutes by default: with 500 KB answers of a long route, about 10 MB
 * an hour). Take it every few minutes and append it to a file. Taking hands the
 * text over without copying it, so it needs no second block of its size.
 * Reference: docs/reference.md#kelo_journal_take */
KELO_API char* kelo_journal_take(kelo_controller* h) KELO_NOEXCEPT;

/* Picks the narrative language tag (e.g. "de-DE") for a device locale such as
 * "de_AT"; NULL gives "en-US". Returns the bare tag (not JSON); free with
 * kelo_free_string.
 * Reference: docs/reference.md#kelo_language_for */
KELO_API char* kelo_language_for(const char* locale) KELO_NOEXCEPT;

/* Reads a routing answer without a controller. Returns one JSON object: the
 * route as the "route" event writes it, or {"error": text}. Free with
 * kelo_free_string.
 * Reference: docs/reference.md#kelo_route_parse */
KELO_API char* kelo_route_parse(const char* answer) KELO_NOEXCEPT;

/* The state of every stop the controller knows: [{"id","state"}, ...].
 * NULL handle: []. Free with kelo_free_string.
 * Reference: docs/reference.md#kelo_stop_states */
KELO_API char* kelo_stop_states(kelo_controller* h) KELO_NOEXCEPT;

/* The stops still ahead, each with its "state". NULL handle: []. Free with
 * kelo_free_string.
 * Reference: docs/reference.md#kelo_stops_left */
KELO_API char* kelo_stops_left(kelo_controller* h) KELO_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* KELO_H */
