package dev.kelo;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.Arrays;
import java.util.List;
import org.junit.jupiter.api.Test;

/**
 * Texts cross as real UTF-8: characters outside the Basic Multilingual Plane and escaped NULs come
 * through whole, and a Java string that is not valid Unicode counts as a missing text.
 */
class TextTest {
  // Lone surrogates (high, low, at the end, reversed pair) and a NUL character.
  private static final List<String> UNPASSABLE =
      Arrays.asList("a\uD83Db", "a\uDE9A", "end\uD83D", "\uDE9A\uD83D", "a\u0000b");

  @Test
  void charactersOutsideTheBasicPlaneRoundTrip() {
    String id = "\uD83D\uDE9A lieferung \u05D3\u05DC\u05EA \u00E9"; // truck emoji, Hebrew, é
    String withNul = "dock\u0000B"; // JSON carries it escaped
    try (Controller nav = new Controller()) {
      nav.start(new StartParams()
                    .stop(Stop.builder(id, 13.4, 52.5).extra("note", "\uD834\uDD1E").build())
                    .stop(Stop.builder(withNul, 13.41, 52.5).build()));
      Stop first = nav.stopsLeft().get(0);
      assertEquals(id, first.getId());
      assertEquals("\uD834\uDD1E", first.getExtra().get("note").getAsString());
      assertEquals(withNul, nav.stopsLeft().get(1).getId());
      nav.skipStop(id); // the plain-text id, as UTF-8
      assertEquals(StopState.SKIPPED, nav.stopStates().get(0).getState());
    }
    try (Controller nav = new Controller()) {
      nav.start(new StartParams().stop(Stop.builder("\u05D1\u05D9\u05EA", 35.2, 31.77).build()));
      Events events = nav.routeAnswer(1, Fixtures.answer("jerusalem_walk_non_ascii.json"));
      String text = events.first(AnnouncementEvent.class).getAnnouncement().getText();
      assertTrue(text.contains("\u05E7\u05D5\u05E6'\u05D9\u05DF"), text);
    }
  }

  @Test
  void anUnpassableTextCountsAsMissing() {
    for (String bad : UNPASSABLE) {
      try (Controller nav = new Controller()) {
        nav.start(new StartParams().stop(Stop.builder("a", 13.4, 52.5).build()));
        assertEquals("no stop id", nav.skipStop(bad).getError().getMessage());
        assertEquals("no stop id", nav.completeStop(bad).getError().getMessage());
        assertEquals("no stop id", nav.reopenStop(bad).getError().getMessage());
        assertEquals("no stops", nav.setStops("[" + bad + "]").getError().getMessage());
        if (!bad.contains("\u0000")) { // (the builders escape a NUL, which JSON then carries)
          StartParams params = new StartParams().stop(Stop.builder(bad, 0, 0).build());
          assertEquals("no start parameters", nav.start(params).getError().getMessage());
        }
        assertEquals(StopState.PENDING, nav.stopStates().get(0).getState());
      }
      assertEquals("en-US", Kelo.languageFor("de_AT" + bad));
      assertEquals(
          "not JSON", Kelo.routeParse(Fixtures.answer("tirana_miles.json") + bad).getError());
      assertThrows(IllegalArgumentException.class, () -> new Controller("{}" + bad));
    }
  }

  @Test
  void anUnpassableOrNullAnswerCountsAsTheRequestsFailure() {
    for (String bad : Arrays.asList(null, "{\"trip\":\uD800}")) {
      try (Controller failed = new Controller(); Controller answered = new Controller()) {
        String params = new StartParams().stop(Stop.builder("a", 13.4, 52.5).build()).toJson();
        failed.start(params);
        answered.start(params);
        Events events = answered.routeAnswer(1, bad);
        assertEquals(failed.routeFailed(1).getJson(), events.getJson());
        assertEquals(Mode.FAILED, events.first(StateEvent.class).getState());
      }
    }
    try (Controller nav = new Controller()) {
      nav.startFreeDrive((String) null);
      assertTrue(nav.matchAnswer(1, null).getError() == null);
    }
  }

  @Test
  void nullsWhereTheLibraryTakesThem() {
    assertEquals("en-US", Kelo.languageFor(null));
    assertEquals("zh-TW", Kelo.languageFor("zh_HK"));
    assertEquals("not JSON", Kelo.routeParse(null).getError());
    assertEquals("{\"error\":\"not JSON\"}", Kelo.routeParse(null).getJson());
    try (Controller nav = new Controller((String) null)) {
      assertEquals(
          Mode.FREE_DRIVE, nav.startFreeDrive((String) null).first(StateEvent.class).getState());
    }
  }

  /**
   * Events are read from the array's text without a tree: the type from the end of each object,
   * where the library writes it, and from the tree when it is elsewhere (an array a host built or
   * a journal's text edited by hand). Strings that look like a type key do not mislead it.
   */
  @Test
  void eventsReadWhereverTheTypeStands() {
    String[][] cases = {
      {"[{\"state\":\"arrived\",\"type\":\"state\"}]", "state"},
      {"[ {\"type\":\"state\", \"state\":\"arrived\"} ]", "state"},
      {"[{\"message\":\"x\\\",\\\"type\\\":\\\"state\"}]", ""},
      {"[{\"message\":\"m\",\"type\":\"err\\u006fr\"}]", "error"},
      {"[{\"type\":\"newer\",\"x\":[1,{\"type\":\"state\"}]}]", "newer"},
    };
    for (String[] c : cases) {
      Events events = Events.parse(c[0]);
      assertEquals(1, events.size(), c[0]);
      Event event = events.get(0);
      assertEquals(c[1], event.getType(), c[0]);
      assertEquals(c[0].replaceAll("^\\[ ?| ?\\]$", ""), event.getJson());
      assertEquals(
          c[1], event.getTree().has("type") ? event.getTree().get("type").getAsString() : "");
    }
    assertEquals(Mode.ARRIVED, ((StateEvent) Events.parse(cases[1][0]).get(0)).getState());
    assertEquals("error", Events.parse(cases[3][0]).getError().getType());
    assertTrue(Events.parse(cases[4][0]).get(0) instanceof OtherEvent);
  }
}
