/* A minimal host in plain C. Without arguments it creates a controller, starts
 * guidance, shows what comes back (including an error) and frees every string
 * it was given. Given a routing answer (a trip document, e.g.
 * tests/data/fixtures/berlin_one_leg.json; its first leg) it drives it to arrival the way an
 * app does: start guidance to the route's end, hand the answer to the engine's
 * route request, then send a position fix every second along the route until
 * the engine says "arrived".
 *
 * usage: kelo_example_host [ANSWER.json] */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kelo.h"

static int show(const char* what, char* text) {
  if (text == NULL) {
    printf("%s: (null)\n", what);
    return 1;
  }
  printf("%s: %s\n", what, text);
  kelo_free_string(text);
  return 0;
}

/* The whole file as a string (freed by the caller), or NULL. */
static char* read_text(const char* path) {
  FILE* f = fopen(path, "rb");
  if (f == NULL) return NULL;
  size_t size = 0, room = 1 << 16;
  char* text = malloc(room);
  size_t n;
  while (text != NULL && (n = fread(text + size, 1, room - size - 1, f)) > 0) {
    size += n;
    if (room - size - 1 == 0) {
      char* more = realloc(text, room * 2);
      if (more == NULL) free(text);
      text = more;
      room *= 2;
    }
  }
  fclose(f);
  if (text != NULL) text[size] = '\0';
  return text;
}

/* The numbers of a JSON array of the first leg of a parsed route, after
 * `key` ("cum": metres along the leg; "shape": [lng,lat] pairs, longitude
 * first), flattened into `out`. Returns how many were read. */
static size_t read_numbers(const char* route, const char* key, double* out, size_t max) {
  const char* s = strstr(route, key);
  size_t n = 0;
  if (s == NULL) return 0;
  s += strlen(key);
  while (n < max) {
    while (*s == '[' || *s == ',') ++s;
    char* end;
    double v = strtod(s, &end);
    if (end == s) break;
    out[n++] = v;
    s = end;
    if (*s == ']' && s[1] == ']') break; /* the end of the shape */
    if (*s == ']' && s[1] != ',') break; /* the end of "cum" */
    if (*s == ']') ++s;
  }
  return n;
}

/* Hands a command's events to the app; returns whether they say "arrived". */
static int events(const char* what, char* text, int print) {
  int arrived = text != NULL && strstr(text, "{\"state\":\"arrived\"") != NULL;
  if (print || arrived) printf("%s: %s\n", what, text ? text : "(null)");
  kelo_free_string(text);
  return arrived;
}

static int drive(const char* path) {
  char* answer = read_text(path);
  if (answer == NULL) {
    printf("cannot read %s\n", path);
    return 1;
  }
  /* Where the route starts and ends, from the answer itself. */
  char* parsed = kelo_route_parse(answer);
  enum { kMax = 100000 };
  static double pts[2 * kMax], cum[kMax];
  size_t n = parsed ? read_numbers(parsed, "\"shape\":[", pts, 2 * kMax) / 2 : 0;
  size_t m = parsed ? read_numbers(parsed, "\"cum\":[", cum, kMax) : 0;
  kelo_free_string(parsed);
  if (n < 2 || m != n) {
    printf("%s: no route in the answer\n", path);
    free(answer);
    return 1;
  }

  kelo_controller* h = kelo_new(NULL);
  char params[256];
  snprintf(params, sizeof params,
           "{\"from\":{\"lng\":%.6f,\"lat\":%.6f},"
           "\"stops\":[{\"id\":\"end\",\"at\":{\"lng\":%.6f,\"lat\":%.6f}}]}",
           pts[0], pts[1], pts[2 * n - 2], pts[2 * n - 1]);
  char* started = kelo_start(h, params);
  printf("start: %.160s...\n", started ? started : "(null)");
  /* The need_route event's id comes first in its object ("id" sorts first). */
  const char* id_at = started ? strstr(started, "{\"id\":") : NULL;
  unsigned long long id = id_at ? strtoull(id_at + 6, NULL, 10) : 0;
  kelo_free_string(started);
  /* A real app sends one of the request's bodies to its routing service;
   * here the answer is at hand. */
  events("route answer", kelo_route_answer(h, id, answer), 0);
  free(answer);

  /* One fix a second at 10 m/s along the shape, then standing at the end. */
  const double speed = 10.0;
  unsigned long long t = 1700000000000ULL;
  int arrived = 0;
  size_t seg = 0;
  const double seconds = cum[n - 1] / speed + 600.0; /* to the end, then ten minutes */
  for (int second = 0; second < seconds && !arrived; ++second) {
    double along = speed * second;
    while (seg + 2 < n && cum[seg + 1] < along) ++seg;
    double len = cum[seg + 1] - cum[seg];
    double f = len > 0.0 ? (along - cum[seg]) / len : 1.0;
    if (f > 1.0) f = 1.0;
    double lng = pts[2 * seg] + (pts[2 * seg + 2] - pts[2 * seg]) * f;
    double lat = pts[2 * seg + 1] + (pts[2 * seg + 3] - pts[2 * seg + 1]) * f;
    /* NAN: the course is not known; 5 m accuracy. */
    arrived = events("update",
                     kelo_update(h, t, lng, lat, along < cum[n - 1] ? speed : 0.0, NAN, 5.0), 0);
    if (!arrived) arrived = events("tick", kelo_tick(h, (long long)t + 500), 0);
    t += 1000;
  }
  events("stop", kelo_stop(h), 1);
  kelo_free(h);
  printf(arrived ? "arrived\n" : "did not arrive\n");
  return arrived ? 0 : 1;
}

int main(int argc, char** argv) {
  int failures = 0;
  printf("kelo %s\n", kelo_version());
  /* The header this host was compiled with must belong to the library it runs with. */
  if (strcmp(kelo_version(), KELO_VERSION_STRING) != 0) {
    printf("kelo.h is of version %s, the library of %s\n", KELO_VERSION_STRING, kelo_version());
    return 1;
  }
  if (argc > 1) return drive(argv[1]);

  kelo_controller* h = kelo_new("{\"arrive_m\": 30}");
  if (h == NULL) {
    printf("options rejected\n");
    return 1;
  }
  failures += show(
      "start", kelo_start(h,
                          "{\"from\":{\"lng\":13.388,\"lat\":52.517},"
                          "\"stops\":[{\"id\":\"end\",\"at\":{\"lng\":13.397,\"lat\":52.529}}]}"));
  failures += show("bad start", kelo_start(h, "{\"stops\":[{\"id\":\"x\"}]}"));
  failures += show("no controller", kelo_stop(NULL));
  failures += show("stop", kelo_stop(h));
  kelo_free(h);
  return failures;
}
