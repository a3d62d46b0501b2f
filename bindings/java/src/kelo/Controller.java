package kelo;

import com.google.gson.JsonArray;
import java.util.List;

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
 * <p>Closing frees the controller once; later calls throw {@link IllegalStateException}. A
 * controller that is not closed keeps its memory: close it (try-with-resources) when the run ends.
 */
public final class Controller implements AutoCloseable {
  private long handle;

  /** A controller with every option at its default. */
  public Controller() { this((String) null); }

  /** A controller with these options. */
  public Controller(Options options) { this(Json.requireNonNull(options, "the options").toJson()); }

  /**
   * A controller from options JSON text; null or blank text gives every default.
   *
   * @throws IllegalArgumentException when the options do not decode
   */
  public Controller(String optionsJson) {
    handle = Native.create(optionsJson);
    if (handle == 0)
      throw new IllegalArgumentException("the options do not decode: " + optionsJson);
  }

  // ---- lifetime

  /** Frees the controller. Closing again does nothing. */
  @Override
  public synchronized void close() {
    if (handle != 0) {
      Native.free(handle);
      handle = 0;
    }
  }

  public synchronized boolean isClosed() { return handle == 0; }

  private long handle() {
    if (handle == 0) throw new IllegalStateException("the controller is closed");
    return handle;
  }

  // ---- starting and stopping

  /** Starts guidance: "state" loading and a {@link NeedRouteEvent} to answer. */
  public synchronized Events start(StartParams params) {
    return start(Json.requireNonNull(params, "the start parameters").toJson());
  }

  /** Starts guidance from start parameters JSON text. */
  public synchronized Events start(String paramsJson) {
    return Events.parse(Native.start(handle(), paramsJson));
  }

  /** Starts free drive (no route) with the default parameters. */
  public synchronized Events startFreeDrive() { return startFreeDrive((String) null); }

  public synchronized Events startFreeDrive(FreeDriveParams params) {
    return startFreeDrive(Json.requireNonNull(params, "the free drive parameters").toJson());
  }

  /** Starts free drive from parameters JSON text; null or blank text gives the defaults. */
  public synchronized Events startFreeDrive(String paramsJson) {
    return Events.parse(Native.startFreeDrive(handle(), paramsJson));
  }

  /** Stops guidance or free drive, hands over the remaining speed probes and returns to idle. */
  public synchronized Events stop() { return Events.parse(Native.stop(handle())); }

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
  public synchronized Events update(
      long timeMs, double lng, double lat, double speed, double course, double accuracy) {
    return Events.parse(Native.update(handle(), timeMs, lng, lat, speed, course, accuracy));
  }

  /**
   * The current time, milliseconds of the clock of the fixes. Call it about once a second: it
   * sends the retries of failed requests and estimates the position while fixes are lost.
   */
  public synchronized Events tick(long timeMs) {
    return Events.parse(Native.tick(handle(), timeMs));
  }

  /**
   * One motion-sensor sample: yaw rate in degrees per second, two horizontal accelerations in
   * m/s² (not finite: 0). Always answers an empty list.
   */
  public synchronized Events motion(long timeMs, double yawRate, double accX, double accY) {
    return Events.parse(Native.motion(handle(), timeMs, yawRate, accX, accY));
  }

  // ---- answers of the services

  /**
   * The routing service's answer text, unchanged, to the {@link NeedRouteEvent} with this id. A
   * stale id is ignored; a null answer counts as {@link #routeFailed(long)}.
   */
  public synchronized Events routeAnswer(long requestId, String answer) {
    return Events.parse(Native.routeAnswer(handle(), requestId, answer));
  }

  /** The route request with this id failed (no connection, an error of the service). */
  public synchronized Events routeFailed(long requestId) {
    return Events.parse(Native.routeFailed(handle(), requestId));
  }

  /** The map-matching answer text to the {@link NeedMatchEvent} with this id. */
  public synchronized Events matchAnswer(long requestId, String answer) {
    return Events.parse(Native.matchAnswer(handle(), requestId, answer));
  }

  public synchronized Events matchFailed(long requestId) {
    return Events.parse(Native.matchFailed(handle(), requestId));
  }

  // ---- stops and route choices

  /** Replaces the stops still to serve; may ask for a new route. */
  public synchronized Events setStops(List<Stop> stops) {
    JsonArray array = new JsonArray();
    for (Stop stop : Json.requireNonNull(stops, "the stops")) {
      array.add(Json.requireNonNull(stop, "a stop").toJson());
    }
    return setStops(Json.write(array));
  }

  /** Replaces the stops still to serve, from a JSON array of stops. */
  public synchronized Events setStops(String stopsJson) {
    return Events.parse(Native.setStops(handle(), stopsJson));
  }

  /** Replaces the avoid list; may ask for a new route. */
  public synchronized Events setAvoid(Avoid... words) {
    JsonArray array = new JsonArray();
    for (Avoid word : Json.requireNonNull(words, "the avoid words")) {
      array.add(Json.requireNonNull(word, "an avoid word").text());
    }
    return setAvoid(Json.write(array));
  }

  /** Replaces the avoid list, from a JSON array of words. */
  public synchronized Events setAvoid(String wordsJson) {
    return Events.parse(Native.setAvoid(handle(), wordsJson));
  }

  /** Skips the stop with this id (the id itself, not JSON). */
  public synchronized Events skipStop(String stopId) {
    return Events.parse(Native.skipStop(handle(), stopId));
  }

  /** Marks the stop with this id as done. */
  public synchronized Events completeStop(String stopId) {
    return Events.parse(Native.completeStop(handle(), stopId));
  }

  /** Marks every stop of the list as done. */
  public synchronized Events completeStops(List<String> stopIds) {
    return completeStops(Json.write(Json.strings(Json.requireNonNull(stopIds, "the stop ids"))));
  }

  /** Marks every stop of a JSON array of ids as done. */
  public synchronized Events completeStops(String stopIdsJson) {
    return Events.parse(Native.completeStops(handle(), stopIdsJson));
  }

  /** Brings back a done or skipped stop. */
  public synchronized Events reopenStop(String stopId) {
    return Events.parse(Native.reopenStop(handle(), stopId));
  }

  /** Switches to the faster route of the last {@link FasterRouteEvent}, if any. */
  public synchronized Events acceptFaster() { return Events.parse(Native.acceptFaster(handle())); }

  /** Switches to the alternative with this index ({@link AlternativeSummary#getIndex()}). */
  public synchronized Events chooseAlternative(int index) {
    if (index < 0) throw new IllegalArgumentException("the index is negative: " + index);
    return Events.parse(Native.chooseAlternative(handle(), index));
  }

  /** Stops "report" events until a new start answer asks for them. Answers an empty list. */
  public synchronized Events reportsOff() { return Events.parse(Native.reportsOff(handle())); }

  // ---- journal and queries

  /** Switches the journal on (a header line is written) or off. */
  public synchronized void journal(boolean on) { Native.journal(handle(), on); }

  /**
   * Takes the journal lines written so far, one JSON object a line, each ending with a line feed;
   * they leave the controller. Keep them with the drive to replay it.
   */
  public synchronized String journalTake() { return Native.journalTake(handle()); }

  /** Every stop the controller knows, with its state. */
  public synchronized JsonList<StopStateEntry> stopStates() {
    return JsonList.read(Native.stopStates(handle()), StopStateEntry.class);
  }

  /** The stops still ahead, each with its state ({@link Stop#getState()}). */
  public synchronized JsonList<Stop> stopsLeft() {
    return JsonList.read(Native.stopsLeft(handle()), Stop.class);
  }
}
