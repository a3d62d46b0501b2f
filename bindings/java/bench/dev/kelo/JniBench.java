package dev.kelo;

import java.lang.management.ManagementFactory;
import java.lang.management.ThreadMXBean;
import java.lang.ref.Reference;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;

/**
 * The Java side of the crossing benchmark: drives the calls that kelo_java_bench_native times
 * through the C exports, on the trip it wrote into DIR, once as raw text (the package's native
 * methods: JNI and the strings only) and once as typed events ({@link Controller}), in CPU time of
 * the calling thread; then the Java heap the typed events of the routing answer keep.
 *
 * <p>usage: JniBench DIR ROUNDS FIXES SKIP
 */
final class JniBench {
  private static final ThreadMXBean CPU = ManagementFactory.getThreadMXBean();

  private static long[] times;
  private static double[] lngs;
  private static double[] lats;
  private static double[] speeds;
  private static double[] courses;
  private static double[] accuracies;

  private JniBench() {}

  public static void main(String[] args) throws Exception {
    Path dir = Paths.get(args[0]);
    int rounds = Integer.parseInt(args[1]);
    String answer = read(dir.resolve("answer.json"));
    String start = read(dir.resolve("start.json"));
    readFixes(dir.resolve("fixes.txt"));
    int fixes = Math.min(Integer.parseInt(args[2]), times.length);
    int skip = Math.min(Integer.parseInt(args[3]), fixes);

    List<Double> rawFix = new ArrayList<>();
    List<Double> typedFix = new ArrayList<>();
    List<Double> rawAnswer = new ArrayList<>();
    List<Double> typedAnswer = new ArrayList<>();
    List<Double> readFix = new ArrayList<>();
    // The first rounds let the JIT compile the paths; they are not counted.
    int warmUp = 3;
    for (int r = 0; r < warmUp + rounds; r++) {
      boolean counted = r >= warmUp;
      long h = Native.create(null);
      Native.start(h, start);
      double t0 = cpu();
      Native.text(Native.routeAnswer(h, 1, answer));
      if (counted) rawAnswer.add(cpu() - t0);
      for (int i = 0; i < skip; i++) rawUpdate(h, i);
      t0 = cpu();
      for (int i = skip; i < fixes; i++) rawUpdate(h, i);
      if (counted && fixes > skip) rawFix.add((cpu() - t0) / (fixes - skip));
      Native.free(h);

      // Typed events, then typed events whose payload the host reads (the progress of each fix).
      for (int read = 0; read < 2; read++) {
        try (Controller nav = new Controller()) {
          nav.start(start);
          t0 = cpu();
          Events routed = nav.routeAnswer(1, answer);
          if (counted && read == 0) typedAnswer.add(cpu() - t0);
          if (routed.first(RouteEvent.class) == null) throw new AssertionError("no route event");
          for (int i = 0; i < skip; i++) typedUpdate(nav, i, read == 1);
          t0 = cpu();
          int events = 0;
          for (int i = skip; i < fixes; i++) events += typedUpdate(nav, i, read == 1);
          if (counted && fixes > skip) {
            (read == 0 ? typedFix : readFix).add((cpu() - t0) / (fixes - skip));
          }
          if (events == 0 && fixes > skip) throw new AssertionError("no events");
        }
      }
    }

    long heap;
    long readHeap;
    int chars;
    try (Controller nav = new Controller()) {
      nav.start(start);
      long before = usedHeap();
      Events routed = nav.routeAnswer(1, answer);
      heap = usedHeap() - before;
      Route route = routed.first(RouteEvent.class).getRoute();
      readHeap = usedHeap() - before;
      chars = routed.getJson().length();
      Reference.reachabilityFence(routed);
      Reference.reachabilityFence(route);
    }
    System.out.printf(
        "java raw_fix_ns=%.0f typed_fix_ns=%.0f read_fix_ns=%.0f raw_answer_ns=%.0f"
            + " typed_answer_ns=%.0f route_heap_bytes=%d read_route_heap_bytes=%d"
            + " route_text_chars=%d%n",
        median(rawFix), median(typedFix), median(readFix), median(rawAnswer), median(typedAnswer),
        heap, readHeap, chars);
  }

  private static void rawUpdate(long h, int i) {
    Native.text(Native.update(h, times[i], lngs[i], lats[i], speeds[i], courses[i], accuracies[i]));
  }

  private static int typedUpdate(Controller nav, int i, boolean read) {
    Events events = nav.update(times[i], lngs[i], lats[i], speeds[i], courses[i], accuracies[i]);
    if (read) {
      for (Event e : events) {
        if (e instanceof ProgressEvent && ((ProgressEvent) e).getProgress().getRunLeftM() < 0) {
          throw new AssertionError("negative distance left");
        }
      }
    }
    return events.size();
  }

  private static String read(Path file) throws Exception {
    return new String(Files.readAllBytes(file), StandardCharsets.UTF_8);
  }

  private static void readFixes(Path file) throws Exception {
    List<String> lines = Files.readAllLines(file);
    int n = lines.size();
    times = new long[n];
    lngs = new double[n];
    lats = new double[n];
    speeds = new double[n];
    courses = new double[n];
    accuracies = new double[n];
    for (int i = 0; i < n; i++) {
      String[] f = lines.get(i).trim().split(" ");
      times[i] = Long.parseLong(f[0]);
      lngs[i] = Double.parseDouble(f[1]);
      lats[i] = Double.parseDouble(f[2]);
      speeds[i] = Double.parseDouble(f[3]);
      courses[i] = Double.parseDouble(f[4]);
      accuracies[i] = Double.parseDouble(f[5]);
    }
  }

  private static double cpu() { return CPU.getCurrentThreadCpuTime(); }

  private static double median(List<Double> values) {
    List<Double> sorted = new ArrayList<>(values);
    Collections.sort(sorted);
    return sorted.isEmpty() ? 0 : sorted.get(sorted.size() / 2);
  }

  /** The heap in use once the collector has settled (a few collections in a row). */
  private static long usedHeap() throws InterruptedException {
    Runtime rt = Runtime.getRuntime();
    long used = Long.MAX_VALUE;
    for (int i = 0; i < 5; i++) {
      System.gc();
      Thread.sleep(50);
      used = Math.min(used, rt.totalMemory() - rt.freeMemory());
    }
    return used;
  }
}
