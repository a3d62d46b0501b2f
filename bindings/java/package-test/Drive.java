import dev.kelo.ArriveEvent;
import dev.kelo.Controller;
import dev.kelo.Event;
import dev.kelo.Events;
import dev.kelo.Kelo;
import dev.kelo.Leg;
import dev.kelo.LngLat;
import dev.kelo.Mode;
import dev.kelo.NeedRouteEvent;
import dev.kelo.Options;
import dev.kelo.StartParams;
import dev.kelo.StateEvent;
import dev.kelo.Stop;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;

/** A host program: drives a routing answer to arrival. usage: Drive ANSWER.json */
public final class Drive {
  public static void main(String[] args) throws Exception {
    String answer = new String(Files.readAllBytes(Paths.get(args[0])), StandardCharsets.UTF_8);
    Leg leg = Kelo.routeParse(answer).getRoute().getLegs().get(0);
    LngLat first = leg.getPoint(0);
    LngLat last = leg.getPoint(leg.getPointCount() - 1);
    boolean arrived = false;
    try (Controller nav = new Controller(new Options().arriveM(30))) {
      Events events = nav.start(new StartParams()
          .from(first.getLng(), first.getLat())
          .stop(Stop.builder("end", last.getLng(), last.getLat()).build()));
      nav.routeAnswer(events.first(NeedRouteEvent.class).getId(), answer);
      double[] shape = leg.getShape();
      long t = 0;
      for (int i = 0; i < shape.length + 8; i += 2) {
        int k = Math.min(i, shape.length - 2);
        for (Event e : nav.update(t += 1000, shape[k], shape[k + 1], 8.0, Double.NaN, 5.0)) {
          if (e instanceof ArriveEvent) arrived = true;
          if (e instanceof StateEvent && ((StateEvent) e).getState() == Mode.ARRIVED) {
            System.out.println("arrived with kelo " + Kelo.version());
          }
        }
      }
    }
    if (!arrived) throw new AssertionError("no arrival");
  }
}
