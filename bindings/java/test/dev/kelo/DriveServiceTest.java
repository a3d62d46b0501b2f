package dev.kelo;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.List;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.function.Consumer;
import org.junit.jupiter.api.Test;

/** The app of docs/java.md, with a routing service that answers on a thread of its own. */
class DriveServiceTest {
  @Test
  void theAppDrivesToArrival() throws Exception {
    String answer = Fixtures.answer("berlin_one_leg.json");
    Leg leg = Kelo.routeParse(answer).getRoute().getLegs().get(0);
    LngLat first = leg.getPoint(0);
    LngLat last = leg.getPoint(leg.getPointCount() - 1);
    List<String> spoken = new CopyOnWriteArrayList<>();
    List<String> requests = new CopyOnWriteArrayList<>();
    CountDownLatch routed = new CountDownLatch(1);
    CountDownLatch arrived = new CountDownLatch(1);
    List<Stop> reached = new CopyOnWriteArrayList<>();

    DriveService.Host host = new DriveService.Host() {
      @Override
      public void requestRoute(String body, Consumer<String> callback) {
        requests.add(body);
        CompletableFuture.runAsync(() -> callback.accept(answer));
      }

      @Override
      public void show(Progress progress) {}

      @Override
      public void speak(String text) {
        spoken.add(text);
        routed.countDown(); // the first announcement comes with the route
      }

      @Override
      public void arrived(Stop stop) {
        reached.add(stop);
        arrived.countDown();
      }
    };
    try (DriveService service = new DriveService(new Options().arriveM(30), host)) {
      service.start(new StartParams()
                        .from(first.getLng(), first.getLat())
                        .stop(Stop.builder("end", last.getLng(), last.getLat()).build()));
      assertTrue(routed.await(10, TimeUnit.SECONDS));
      long t = 0;
      double[] shape = leg.getShape();
      for (int k = 0; k < shape.length; k += 2) {
        service.onFix(t += 1000, shape[k], shape[k + 1], 8.0, Double.NaN, 5.0);
        service.onTick(t + 500);
      }
      for (int i = 0; i < 4; i++) {
        service.onFix(t += 1000, last.getLng(), last.getLat(), 0.0, Double.NaN, 5.0);
      }
      assertTrue(arrived.await(10, TimeUnit.SECONDS));
    }
    assertEquals(1, requests.size());
    assertTrue(requests.get(0).contains("\"traffic\":\"live\""), requests.get(0));
    assertEquals("end", reached.get(0).getId());
    assertTrue(spoken.get(0).contains("Karl-Marx-Allee"));
  }
}
