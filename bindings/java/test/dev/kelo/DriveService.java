package dev.kelo;

import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.function.Consumer;

/**
 * How an app drives the binding (docs/java.md walks through it): every call on the controller runs
 * on one thread of its own, in order; the routing service answers on whatever thread it likes and
 * its answer is handed to that thread too.
 */
final class DriveService implements AutoCloseable {
  /** The app's side: its routing service, and what the driver sees and hears. */
  interface Host {
    /** Sends a route request body; calls back, on any thread, with the answer text or null. */
    void requestRoute(String body, Consumer<String> answer);

    void show(Progress progress);

    void speak(String text);

    void arrived(Stop stop);
  }

  private final ExecutorService drive = Executors.newSingleThreadExecutor();
  private final Controller nav;
  private final Host host;

  DriveService(Options options, Host host) {
    this.nav = new Controller(options);
    this.host = host;
  }

  void start(StartParams params) { drive.execute(() -> handle(nav.start(params))); }

  /** A position fix: NaN for a speed, course or accuracy the location does not have. */
  void onFix(long timeMs, double lng, double lat, double speed, double course, double accuracy) {
    drive.execute(() -> handle(nav.update(timeMs, lng, lat, speed, course, accuracy)));
  }

  /** About once a second, on the clock of the fixes. */
  void onTick(long timeMs) { drive.execute(() -> handle(nav.tick(timeMs))); }

  private void handle(Events events) {
    for (Event event : events) {
      if (event instanceof NeedRouteEvent) {
        long id = ((NeedRouteEvent) event).getId();
        String body = ((NeedRouteEvent) event).getOpenBody().toString();
        host.requestRoute(body, answer -> drive.execute(() -> routed(id, answer)));
      } else if (event instanceof ProgressEvent) {
        host.show(((ProgressEvent) event).getProgress());
      } else if (event instanceof AnnouncementEvent) {
        host.speak(((AnnouncementEvent) event).getAnnouncement().getText());
      } else if (event instanceof ArriveEvent) {
        host.arrived(((ArriveEvent) event).getStop());
      } else if (event instanceof ErrorEvent) {
        // Only an input the app built wrongly is refused: a bug to log, not a state of the drive.
        System.err.println("kelo refused a command: " + ((ErrorEvent) event).getMessage());
      }
    }
  }

  /** The routing service's answer, or null when the request failed. */
  private void routed(long id, String answer) {
    handle(answer != null ? nav.routeAnswer(id, answer) : nav.routeFailed(id));
  }

  /** Frees the controller after the calls already queued. */
  @Override
  public void close() {
    drive.execute(nav::close);
    drive.shutdown();
  }
}
