package dev.kelo;

import com.google.gson.JsonArray;
import java.util.List;
import org.jetbrains.annotations.NotNull;
import org.jetbrains.annotations.Nullable;

/**
 * One navigation run: a controller of the library, from {@code new Controller(...)} to {@link
 * #close()}. Every command returns the engine's {@link Events} in order; a command that cannot run
 * returns its {@link ErrorEvent} and changes nothing (no exception is thrown for it).
 *
 * <pre>{@code
 * try (Controller nav = new Controller(new Options().arriveM(30))) {
 *   Events events = nav.start(new StartParams().from(13.388, 52.517)
 *       .stop(Stop.builder("end", 13.397, 52.529).build()));
 *   NeedRouteEvent need = events.first(NeedRouteEvent.class);
 *   events = nav.routeAnswer(need.getId(), answerText);   // from your routing service
 *   events = nav.update(timeMs, lng, lat, speed, course, accuracy);
 * }
 * }</pre>
 *
 * <p>Texts: a Java string that is not valid Unicode (it holds a lone surrogate) or that holds a NUL
 * character cannot be passed on as a C text and counts as a missing text, as null does: the
 * command answers its error event ("no stop id", "no start parameters", ...), and an answer to a
 * request counts as the failure of that request.
 *
 * <p>Threads: the library runs each command on the calling thread and keeps no state between
 * controllers, so different controllers may run on different threads at once. The methods of one
 * controller are synchronized: calls from several threads are taken one after the other, never
 * overlapping; the order of the events is then the order the calls were taken in.
 *
 * <p>Closing frees the controller once; later calls throw {@link IllegalStateException}. Close it
 * (try-with-resources, Kotlin's {@code use}) when the run ends: that frees its memory at once. A
 * controller that is never closed is freed after it has become unreachable, when the garbage
 * collector finds it, which may be much later or, in a JVM that has plenty of heap, never.
 */
public final class Controller implements AutoCloseable {
  /**
   * The native handle, apart from the controller so that the cleaner can free it without reaching
   * the controller (which must be unreachable for it to run).
   */
  private static final class Handle implements Runnable {
    long value;

    Handle(long value) { this.value = value; }

    /** Frees the handle: by {@link #close()}, or by the cleaner. Runs at most once. */
    @Override
    public void run() {
      if (value != 0) {
        Native.free(value);
        value = 0;
      }
    }
  }

  private final Handle handle;
  /** Frees the handle once: {@link #close()} runs it, or the cleaner for a dropped controller. */
  private final Runnable release;

  /** A controller with every option at its default. */
  public Controller() { this((String) null); }

  /** A controller with these options. */
  public Controller(@NotNull Options options) {
    this(Json.requireNonNull(options, "the options").toJson());
  }

  /**
   * A controller from options JSON text; null or blank text gives every default.
   *
   * @throws IllegalArgumentException when the options do not decode
   */
  public Controller(@Nullable String optionsJson) {
    long value = Native.create(optionsJson);
    if (value == 0)
      throw new IllegalArgumentException("the options do not decode: " + optionsJson);
    handle = new Handle(value);
    release = Reclaim.AVAILABLE ? Reclaim.register(this, handle) : handle;
  }

  // ---- lifetime

  /** Frees the controller. Closing again does nothing. */
  @Override
  public synchronized void close() {
    release.run();
  }

  public synchronized boolean isClosed() { return handle.value == 0; }

  private long handle() {
    if (handle.value == 0) throw new IllegalStateException("the controller is closed");
    return handle.value;
  }

  /**
   * The events of a text a native call returned. Called on this controller after the call, it
   * keeps the controller reachable until the call has returned: the cleaner cannot free the handle
   * under a running call of a controller that the caller dropped at once ({@code new
   * Controller().stop()}).
   */
  private @NotNull Events events(byte[] text) {
    fence();
    return Events.parse(text);
  }

  private void fence() {
    if (Reclaim.AVAILABLE) Reclaim.fence(this);
  }

  // ---- starting and stopping

  /** Starts guidance: "state" loading and a {@link NeedRouteEvent} to answer. */
  public synchronized @NotNull Events start(@NotNull StartParams params) {
    return start(Json.requireNonNull(params, "the start parameters").toJson());
  }

  /** Starts guidance from start parameters JSON text. */
  public synchronized @NotNull Events start(@Nullable String paramsJson) {
    return events(Native.start(handle(), paramsJson));
  }

  /** Starts free drive (no route) with the default parameters. */
  public synchronized @NotNull Events startFreeDrive() { return startFreeDrive((String) null); }

  public synchronized @NotNull Events startFreeDrive(@NotNull FreeDriveParams params) {
    return startFreeDrive(Json.requireNonNull(params, "the free drive parameters").toJson());
  }

  /** Starts free drive from parameters JSON text; null or blank text gives the defaults. */
  public synchronized @NotNull Events startFreeDrive(@Nullable String paramsJson) {
    return events(Native.startFreeDrive(handle(), paramsJson));
  }

  /** Stops guidance or free drive, hands over the remaining speed probes and returns to idle. */
  public synchronized @NotNull Events stop() { return events(Native.stop(handle())); }

  // ---- time and position

  /**
   * One position fix.
   *
   * @param timeMs the fix time, milliseconds of the host's clock (the clock of {@link #tick})
   * @param lng degrees
   * @param lat degrees
   * @param speed metres per second, or {@link Double#NaN} when unknown
   * @param course degrees, or NaN when unknown
   * @param accuracy metres, or NaN when unknown
   */
  public synchronized @NotNull Events update(
      long timeMs, double lng, double lat, double speed, double course, double accuracy) {
    return events(Native.update(handle(), timeMs, lng, lat, speed, course, accuracy));
  }

  /**
   * The current time, milliseconds of the clock of the fixes. Call it about once a second: it
   * sends the retries of failed requests and estimates the position while fixes are lost.
   */
  public synchronized @NotNull Events tick(long timeMs) {
    return events(Native.tick(handle(), timeMs));
  }

  /**
   * One motion-sensor sample: yaw rate in degrees per second, two horizontal accelerations in
   * m/s² (not finite: 0). Always answers an empty list.
   */
  public synchronized @NotNull Events motion(
      long timeMs, double yawRate, double accX, double accY) {
    return events(Native.motion(handle(), timeMs, yawRate, accX, accY));
  }

  // ---- answers of the services

  /**
   * The routing service's answer text, unchanged, to the {@link NeedRouteEvent} with this id. A
   * stale id is ignored; a null answer counts as {@link #routeFailed(long)}.
   */
  public synchronized @NotNull Events routeAnswer(long requestId, @Nullable String answer) {
    return events(Native.routeAnswer(handle(), requestId, answer));
  }

  /** The route request with this id failed (no connection, an error of the service). */
  public synchronized @NotNull Events routeFailed(long requestId) {
    return events(Native.routeFailed(handle(), requestId));
  }

  /** The map-matching answer text to the {@link NeedMatchEvent} with this id. */
  public synchronized @NotNull Events matchAnswer(long requestId, @Nullable String answer) {
    return events(Native.matchAnswer(handle(), requestId, answer));
  }

  public synchronized @NotNull Events matchFailed(long requestId) {
    return events(Native.matchFailed(handle(), requestId));
  }

  // ---- stops and route choices

  /** Replaces the stops still to serve; may ask for a new route. */
  public synchronized @NotNull Events setStops(@NotNull List<Stop> stops) {
    JsonArray array = new JsonArray();
    for (Stop stop : Json.requireNonNull(stops, "the stops")) {
      array.add(Json.requireNonNull(stop, "a stop").toJson());
    }
    return setStops(Json.write(array));
  }

  /** Replaces the stops still to serve, from a JSON array of stops. */
  public synchronized @NotNull Events setStops(@Nullable String stopsJson) {
    return events(Native.setStops(handle(), stopsJson));
  }

  /** Replaces the avoid list; may ask for a new route. */
  public synchronized @NotNull Events setAvoid(@NotNull Avoid... words) {
    JsonArray array = new JsonArray();
    for (Avoid word : Json.requireNonNull(words, "the avoid words")) {
      array.add(Json.requireNonNull(word, "an avoid word").text());
    }
    return setAvoid(Json.write(array));
  }

  /** Replaces the avoid list, from a JSON array of words. */
  public synchronized @NotNull Events setAvoid(@Nullable String wordsJson) {
    return events(Native.setAvoid(handle(), wordsJson));
  }

  /** Skips the stop with this id (the id itself, not JSON). */
  public synchronized @NotNull Events skipStop(@Nullable String stopId) {
    return events(Native.skipStop(handle(), stopId));
  }

  /** Marks the stop with this id as done. */
  public synchronized @NotNull Events completeStop(@Nullable String stopId) {
    return events(Native.completeStop(handle(), stopId));
  }

  /** Marks every stop of the list as done. */
  public synchronized @NotNull Events completeStops(@NotNull List<String> stopIds) {
    return completeStops(Json.write(Json.strings(Json.requireNonNull(stopIds, "the stop ids"))));
  }

  /** Marks every stop of a JSON array of ids as done. */
  public synchronized @NotNull Events completeStops(@Nullable String stopIdsJson) {
    return events(Native.completeStops(handle(), stopIdsJson));
  }

  /** Brings back a done or skipped stop. */
  public synchronized @NotNull Events reopenStop(@Nullable String stopId) {
    return events(Native.reopenStop(handle(), stopId));
  }

  /** Switches to the faster route of the last {@link FasterRouteEvent}, if any. */
  public synchronized @NotNull Events acceptFaster() {
    return events(Native.acceptFaster(handle()));
  }

  /** Switches to the alternative with this index ({@link AlternativeSummary#getIndex()}). */
  public synchronized @NotNull Events chooseAlternative(int index) {
    if (index < 0) throw new IllegalArgumentException("the index is negative: " + index);
    return events(Native.chooseAlternative(handle(), index));
  }

  /** Stops "report" events until a new start answer asks for them. Answers an empty list. */
  public synchronized @NotNull Events reportsOff() { return events(Native.reportsOff(handle())); }

  // ---- journal and queries

  /** Switches the journal on (a header line is written) or off. */
  public synchronized void journal(boolean on) {
    Native.journal(handle(), on);
    fence();
  }

  /**
   * Takes the journal lines written so far, one JSON object a line, each ending with a line feed;
   * they leave the controller. Keep them with the drive to replay it.
   */
  public synchronized @NotNull String journalTake() {
    String lines = Native.required(Native.journalTake(handle()));
    fence();
    return lines;
  }

  /** Every stop the controller knows, with its state. */
  public synchronized @NotNull JsonList<StopStateEntry> stopStates() {
    String text = Native.required(Native.stopStates(handle()));
    fence();
    return JsonList.read(text, StopStateEntry.class);
  }

  /** The stops still ahead, each with its state ({@link Stop#getState()}). */
  public synchronized @NotNull JsonList<Stop> stopsLeft() {
    String text = Native.required(Native.stopsLeft(handle()));
    fence();
    return JsonList.read(text, Stop.class);
  }
}
