package dev.kelo;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.Arrays;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.Map;
import java.util.function.Function;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;

/** Refused commands answer their error event; only misuse of the binding itself throws. */
class ErrorsTest {
  @Test
  void aRefusedCommandAnswersItsErrorEventAndChangesNothing() {
    Map<String, Function<Controller, Events>> cases = new LinkedHashMap<>();
    cases.put("start parameters: trailing characters at line 1 column 3", c -> c.start("{}x"));
    cases.put("no start parameters", c -> c.start((String) null));
    cases.put("stops: missing field `at`", c -> c.setStops("[{\"id\":\"a\"}]"));
    cases.put("no stops", c -> c.setStops((String) null));
    cases.put("avoid: ", c -> c.setAvoid("{}"));
    cases.put("no avoid list", c -> c.setAvoid((String) null));
    cases.put("stop ids: ", c -> c.completeStops("\"a\""));
    cases.put("no stop ids", c -> c.completeStops((String) null));
    cases.put("no stop id", c -> c.skipStop(null));
    cases.put("free drive parameters: ", c -> c.startFreeDrive("null"));
    try (Controller nav = new Controller()) {
      nav.start(new StartParams().stop(Stop.builder("a", 13.4, 52.5).build()));
      String before = nav.stopsLeft().getJson();
      nav.journal(true);
      nav.journalTake();
      for (Map.Entry<String, Function<Controller, Events>> c : cases.entrySet()) {
        Events events = c.getValue().apply(nav);
        assertEquals(1, events.size(), c.getKey());
        ErrorEvent error = events.getError();
        assertTrue(error.getMessage().startsWith(c.getKey()), error.getMessage());
        assertEquals("error", error.getType());
        assertEquals(events.getJson(), "[" + error.getJson() + "]");
      }
      assertEquals(before, nav.stopsLeft().getJson());
      assertEquals("", nav.journalTake());
    }
  }

  @Test
  void optionsThatDoNotDecodeGiveNoController() {
    for (String options :
        Arrays.asList("{\"off_route_ms\": -1}", "[]]", "{\"power\":\"Saving\"}")) {
      assertThrows(IllegalArgumentException.class, () -> new Controller(options).close(), options);
    }
    try (Controller defaults = new Controller("  ")) {
      assertEquals(Mode.IDLE, defaults.stop().first(StateEvent.class).getState());
    }
    // What JSON cannot carry is refused while building.
    assertThrows(IllegalArgumentException.class, () -> new Options().offRouteMs(-1));
    assertThrows(IllegalArgumentException.class, () -> new Options().offRouteFixes(1L << 32));
    assertThrows(IllegalArgumentException.class, () -> new Options().arriveM(Double.NaN));
    assertThrows(IllegalArgumentException.class, () -> new StartParams().alternatives(256));
    assertThrows(
        IllegalArgumentException.class, () -> Stop.builder("a", Double.POSITIVE_INFINITY, 0));
  }

  @Test
  void aClosedControllerThrowsAndNeverReachesTheLibrary() {
    Controller nav = new Controller();
    nav.close();
    nav.close();
    assertTrue(nav.isClosed());
    throwsClosed(() -> nav.start(new StartParams()));
    throwsClosed(() -> nav.start("{}"));
    throwsClosed(() -> nav.startFreeDrive());
    throwsClosed(() -> nav.stop());
    throwsClosed(() -> nav.update(0, 0, 0, 0, 0, 0));
    throwsClosed(() -> nav.tick(0));
    throwsClosed(() -> nav.motion(0, 0, 0, 0));
    throwsClosed(() -> nav.routeAnswer(1, "{}"));
    throwsClosed(() -> nav.routeFailed(1));
    throwsClosed(() -> nav.matchAnswer(1, "{}"));
    throwsClosed(() -> nav.matchFailed(1));
    throwsClosed(() -> nav.setStops(Collections.<Stop>emptyList()));
    throwsClosed(() -> nav.setAvoid(Avoid.TOLLS));
    throwsClosed(() -> nav.skipStop("a"));
    throwsClosed(() -> nav.completeStop("a"));
    throwsClosed(() -> nav.completeStops(Arrays.asList("a")));
    throwsClosed(() -> nav.reopenStop("a"));
    throwsClosed(() -> nav.acceptFaster());
    throwsClosed(() -> nav.chooseAlternative(0));
    throwsClosed(() -> nav.reportsOff());
    throwsClosed(() -> nav.journal(true));
    throwsClosed(() -> nav.journalTake());
    throwsClosed(() -> nav.stopStates());
    throwsClosed(() -> nav.stopsLeft());
  }

  private static void throwsClosed(Executable call) {
    assertEquals(
        "the controller is closed", assertThrows(IllegalStateException.class, call).getMessage());
  }

  @Test
  void aStaleOrUnknownRequestIdIsIgnored() {
    try (Controller nav = new Controller()) {
      nav.start(new StartParams().stop(Stop.builder("a", 13.4, 52.5).build()));
      assertTrue(nav.routeAnswer(-1, Fixtures.answer("tirana_miles.json")).isEmpty());
      assertTrue(nav.routeFailed(Long.MAX_VALUE).isEmpty());
      assertNull(nav.routeFailed(7).getError());
    }
  }
}
