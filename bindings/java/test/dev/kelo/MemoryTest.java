package dev.kelo;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.List;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;

/**
 * Handles and returned texts are freed: ten thousand whole drives, each on a controller of its own,
 * leave the process's resident memory where it was after the first two thousand. (Run in a JVM of
 * its own whose heap is fixed and touched at the start, so that only native memory can grow.)
 *
 * <p>The drives after the warm-up are measured as two halves of four thousand: a leak grows the
 * memory in both by the same amount, while the JVM's own one-off growth (compiled code, class data,
 * a new malloc arena on a busy machine) lands in one of them. So the smaller growth must stay
 * under the limit: half a leaked kilobyte a drive would grow each half by two megabytes.
 */
@Tag("memory")
class MemoryTest {
  private static final int WARM_UP = 2_000;
  private static final int HALF = 6_000;
  private static final int DRIVES = 10_000;
  private static final long ALLOWED_KB = 2 * 1024;

  /** VmRSS of /proc/self/status, kB. */
  private static long residentKb() throws IOException {
    for (String line : Files.readAllLines(Paths.get("/proc/self/status"))) {
      if (line.startsWith("VmRSS:")) return Long.parseLong(line.replaceAll("[^0-9]", ""));
    }
    throw new IllegalStateException("no VmRSS");
  }

  @Test
  void tenThousandDrivesLeaveTheMemoryFlat() throws IOException {
    String answer = Fixtures.answer("tirana_miles.json");
    long warm = 0;
    long half = 0;
    long started = System.nanoTime();
    for (int i = 1; i <= DRIVES; i++) {
      try (Controller nav = new Controller(new Options().shareSpeeds(true))) {
        nav.journal(true);
        List<Events> results = Fixtures.drive(nav, answer);
        assertEquals(1, Fixtures.all(results, ArriveEvent.class).size());
        nav.stopStates();
        nav.stopsLeft();
        nav.journalTake();
        nav.skipStop("none");
        nav.stop();
      }
      Kelo.routeParse(answer);
      Kelo.languageFor("fr_CA");
      Kelo.version();
      if (i == WARM_UP || i == HALF) {
        System.gc();
        if (i == WARM_UP) warm = residentKb();
        else half = residentKb();
      }
    }
    System.gc();
    long end = residentKb();
    System.out.printf(
        "%d drives in %.1f s; resident memory after %d drives %d kB, after %d %d kB,"
            + " after %d %d kB%n",
        DRIVES, (System.nanoTime() - started) / 1e9, WARM_UP, warm, HALF, half, DRIVES, end);
    long grew = Math.min(half - warm, end - half);
    assertTrue(
        grew < ALLOWED_KB,
        "resident memory grew by " + (half - warm) + " kB and then by " + (end - half) + " kB");
  }

  /**
   * Controllers dropped without {@link Controller#close()}, each holding a route, are freed once
   * the garbage collector finds them unreachable: the resident memory stays flat (without the
   * cleaner, each would keep about 30 kB for ever, 60 MB per round of two thousand). The collector
   * sees only the small Java objects, not the native memory behind them, so it is run every 250
   * controllers here, as an app's other allocations would: the controllers waiting to be freed
   * then never take more than a few megabytes.
   */
  @Test
  void controllersDroppedWithoutCloseAreFreed() throws Exception {
    String answer = Fixtures.answer("tirana_miles.json");
    final int perRound = 2_000;
    long[] kb = new long[5];
    for (int round = 0; round < kb.length; round++) {
      for (int i = 0; i < perRound; i++) {
        Controller nav = new Controller();
        Events started = nav.start(new StartParams().from(19.8, 41.3)
            .stop(Stop.builder("end", 19.82, 41.33).build()));
        Events routed = nav.routeAnswer(started.first(NeedRouteEvent.class).getId(), answer);
        assertEquals(1, routed.ofType(RouteEvent.class).size());
        if (i % 250 == 249) System.gc();
      }
      // The cleaner frees on a thread of its own, after the collection found them.
      for (int k = 0; k < 3; k++) {
        System.gc();
        Thread.sleep(100);
      }
      kb[round] = residentKb();
    }
    System.out.printf("resident memory after each %d dropped controllers: %s kB%n", perRound,
        java.util.Arrays.toString(kb));
    // The first rounds warm the JVM up; the last two must not have grown the memory.
    long grew = Math.min(kb[3] - kb[2], kb[4] - kb[3]);
    assertTrue(grew < ALLOWED_KB, "resident memory grew: " + java.util.Arrays.toString(kb));
  }
}
