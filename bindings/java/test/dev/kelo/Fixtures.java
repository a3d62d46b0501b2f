package dev.kelo;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;

/** The real routing answers of tests/data/fixtures, and a host driving one of them. */
final class Fixtures {
  private Fixtures() {}

  static String answer(String name) {
    String dir = System.getProperty("kelo.fixtures", "tests/data/fixtures");
    try {
      return new String(Files.readAllBytes(Paths.get(dir, name)), StandardCharsets.UTF_8);
    } catch (IOException e) {
      throw new UncheckedIOException(e);
    }
  }

  /**
   * Drives a one-leg answer as a host would: starts at its first shape point with the one stop at
   * its last, answers the route request with the fixture, sends a fix a second along the shape and
   * then stands at the stop until arrival. Returns every command's events, in order.
   */
  static List<Events> drive(Controller nav, String answer) {
    Leg leg = Kelo.routeParse(answer).getRoute().getLegs().get(0);
    LngLat first = leg.getPoint(0);
    LngLat last = leg.getPoint(leg.getPointCount() - 1);
    List<Events> all = new ArrayList<>();
    Events started = nav.start(
        new StartParams()
            .from(first.getLng(), first.getLat())
            .stop(Stop.builder("end", last.getLng(), last.getLat()).stopNumber(1).build()));
    all.add(started);
    all.add(nav.routeAnswer(started.first(NeedRouteEvent.class).getId(), answer));
    long t = 0;
    double[] shape = leg.getShape();
    for (int k = 0; k < shape.length; k += 2) {
      t += 1000;
      all.add(nav.update(t, shape[k], shape[k + 1], 8.0, Double.NaN, 5.0));
    }
    for (int i = 0; i < 4; i++) {
      t += 1000;
      all.add(nav.update(t, last.getLng(), last.getLat(), 0.0, Double.NaN, 5.0));
    }
    return all;
  }

  static <T extends Event> List<T> all(List<Events> results, Class<T> type) {
    List<T> out = new ArrayList<>();
    for (Events events : results) out.addAll(events.ofType(type));
    return out;
  }
}
