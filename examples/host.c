/* A minimal host: creates a controller, starts guidance, shows what comes back
 * (including an error), and frees every string it was given. */
#include <stdio.h>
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

int main(void) {
  int failures = 0;
  printf("kelo %s\n", kelo_version());
  /* The header this host was compiled with must belong to the library it runs with. */
  if (strcmp(kelo_version(), KELO_VERSION_STRING) != 0) {
    printf("kelo.h is of version %s, the library of %s\n", KELO_VERSION_STRING, kelo_version());
    return 1;
  }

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
