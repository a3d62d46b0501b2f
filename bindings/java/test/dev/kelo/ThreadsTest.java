package dev.kelo;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicLong;
import org.junit.jupiter.api.Test;

class ThreadsTest {
  private static final String[] ANSWERS = {
      "berlin_one_leg.json", "tirana_miles.json", "jerusalem_walk_non_ascii.json"};

  /** Every event text of one whole drive, the journal last. */
  private static List<String> driveAlone(String answer) {
    List<String> texts = new ArrayList<>();
    try (Controller nav = new Controller(new Options().shareSpeeds(true))) {
      nav.journal(true);
      for (Events events : Fixtures.drive(nav, answer)) texts.add(events.getJson());
      texts.add(nav.stopStates().getJson());
      texts.add(nav.journalTake());
    }
    return texts;
  }

  @Test
  void eightControllersOnEightThreadsDriveAsEachDrivesAlone() throws Exception {
    final int threads = 8;
    List<List<String>> alone = new ArrayList<>();
    for (String name : ANSWERS) alone.add(driveAlone(Fixtures.answer(name)));

    ExecutorService pool = Executors.newFixedThreadPool(threads);
    CyclicBarrier together = new CyclicBarrier(threads);
    List<Future<List<String>>> drives = new ArrayList<>();
    for (int i = 0; i < threads; i++) {
      final String answer = Fixtures.answer(ANSWERS[i % ANSWERS.length]);
      drives.add(pool.submit(() -> {
        together.await();
        List<String> last = null;
        for (int round = 0; round < 5; round++) {
          last = driveAlone(answer);
          // The functions without a controller, in between on the same threads.
          assertEquals("de-DE", Kelo.languageFor("de_CH"));
          assertTrue(Kelo.routeParse(answer).isOk());
        }
        return last;
      }));
    }
    for (int i = 0; i < threads; i++) {
      assertEquals(alone.get(i % ANSWERS.length), drives.get(i).get(60, TimeUnit.SECONDS));
    }
    pool.shutdown();
  }

  @Test
  void oneControllerSharedByThreadsTakesOneCallAtATimeAndClosesCleanly() throws Exception {
    Controller nav = new Controller();
    nav.start(new StartParams().stop(Stop.builder("a", 13.4, 52.5).build()));
    nav.routeAnswer(1, Fixtures.answer("tirana_miles.json"));
    AtomicLong calls = new AtomicLong();
    ExecutorService pool = Executors.newFixedThreadPool(4);
    List<Future<Throwable>> users = new ArrayList<>();
    for (int i = 0; i < 4; i++) {
      final long start = i * 1_000_000L;
      users.add(pool.submit(() -> {
        try {
          for (long t = start;; t += 100) {
            nav.tick(t);
            nav.stopsLeft();
            calls.incrementAndGet();
          }
        } catch (IllegalStateException closed) {
          return closed;
        }
      }));
    }
    while (calls.get() < 2000) Thread.sleep(1);
    nav.close();
    for (Future<Throwable> user : users) {
      assertEquals("the controller is closed", user.get(30, TimeUnit.SECONDS).getMessage());
    }
    pool.shutdown();
  }
}
