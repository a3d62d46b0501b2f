package dev.kelo;

import com.google.gson.JsonObject;
import org.jetbrains.annotations.NotNull;

/**
 * The options of a controller, written as the JSON {@link Controller#Controller(Options)} reads.
 * Every option left unset keeps its default. Times are milliseconds, distances metres, speeds
 * metres per second unless the name says otherwise.
 *
 * <pre>{@code
 * Options options = new Options().arriveM(30).continuous(true).power(PowerMode.SAVING);
 * try (Controller nav = new Controller(options)) { ... }
 * }</pre>
 */
public final class Options {
  private final JsonObject json = new JsonObject();

  /** Distance from the route beyond which a fix counts as off the route (default 40). */
  public @NotNull Options offRouteM(double value) {
    json.addProperty("off_route_m", Json.finite(value, "off_route_m"));
    return this;
  }

  /** Consecutive off-route fixes needed before rerouting (default 3). */
  public @NotNull Options offRouteFixes(long value) {
    json.addProperty("off_route_fixes", count(value, 0xFFFFFFFFL, "off_route_fixes"));
    return this;
  }

  /** How long an off-route run must last before rerouting (default 5000). */
  public @NotNull Options offRouteMs(long value) {
    json.addProperty("off_route_ms", count(value, Long.MAX_VALUE, "off_route_ms"));
    return this;
  }

  /**
   * A fix against the route's direction counts as off the route only above this speed, m/s
   * (default 3).
   */
  public @NotNull Options againstSpeed(double value) {
    json.addProperty("against_speed", Json.finite(value, "against_speed"));
    return this;
  }

  /** Least time between two reroute requests (default 10000). */
  public @NotNull Options rerouteGapMs(long value) {
    json.addProperty("reroute_gap_ms", count(value, Long.MAX_VALUE, "reroute_gap_ms"));
    return this;
  }

  /** Lead time of the announcement just before a maneuver (default 12). */
  public @NotNull Options preSeconds(double value) {
    json.addProperty("pre_seconds", Json.finite(value, "pre_seconds"));
    return this;
  }

  /** Least lead distance of the announcement just before a maneuver (default 60). */
  public @NotNull Options preMinM(double value) {
    json.addProperty("pre_min_m", Json.finite(value, "pre_min_m"));
    return this;
  }

  /** Lead time of the announcement well ahead of a maneuver (default 60). */
  public @NotNull Options alertSeconds(double value) {
    json.addProperty("alert_seconds", Json.finite(value, "alert_seconds"));
    return this;
  }

  /** Least lead distance of the announcement well ahead of a maneuver (default 400). */
  public @NotNull Options alertMinM(double value) {
    json.addProperty("alert_min_m", Json.finite(value, "alert_min_m"));
    return this;
  }

  /** Least length of a stretch for the announcement after a maneuver (default 1000). */
  public @NotNull Options postMinM(double value) {
    json.addProperty("post_min_m", Json.finite(value, "post_min_m"));
    return this;
  }

  /** Arrival radius around a stop; a stop's own arrive_m wins (default 50). */
  public @NotNull Options arriveM(double value) {
    json.addProperty("arrive_m", Json.finite(value, "arrive_m"));
    return this;
  }

  /** Speed, m/s, below which the vehicle counts as stopped for arrival (default 2). */
  public @NotNull Options arriveSpeed(double value) {
    json.addProperty("arrive_speed", Json.finite(value, "arrive_speed"));
    return this;
  }

  /** How long the vehicle must stay slow inside the arrival radius (default 3000). */
  public @NotNull Options arriveMs(long value) {
    json.addProperty("arrive_ms", count(value, Long.MAX_VALUE, "arrive_ms"));
    return this;
  }

  /** Interval of the traffic checks of the followed route (default 180000). */
  public @NotNull Options trafficCheckMs(long value) {
    json.addProperty("traffic_check_ms", count(value, Long.MAX_VALUE, "traffic_check_ms"));
    return this;
  }

  /** Least time a faster route must save (default 180). */
  public @NotNull Options fasterByS(double value) {
    json.addProperty("faster_by_s", Json.finite(value, "faster_by_s"));
    return this;
  }

  /** Least time a faster route must save, as a share of the time left (default 0.1). */
  public @NotNull Options fasterShare(double value) {
    json.addProperty("faster_share", Json.finite(value, "faster_share"));
    return this;
  }

  /** Take a faster route at once instead of offering it (default false). */
  public @NotNull Options autoTrafficReroute(boolean value) {
    json.addProperty("auto_traffic_reroute", value);
    return this;
  }

  /** Routing requests ask for live traffic (default true). */
  public @NotNull Options liveTraffic(boolean value) {
    json.addProperty("live_traffic", value);
    return this;
  }

  /**
   * An arrived stop waits for completeStop or skipStop instead of completing itself (default
   * false).
   */
  public @NotNull Options continuous(boolean value) {
    json.addProperty("continuous", value);
    return this;
  }

  /**
   * Distance to a stop at which "approach" is given; a stop's own approach_m wins (default 300).
   */
  public @NotNull Options approachM(double value) {
    json.addProperty("approach_m", Json.finite(value, "approach_m"));
    return this;
  }

  /** Distance from a stop within which the vehicle still counts as at the stop (default 150). */
  public @NotNull Options leftM(double value) {
    json.addProperty("left_m", Json.finite(value, "left_m"));
    return this;
  }

  /** Margin above the speed limit before speeding starts (default 5). */
  public @NotNull Options speedingMarginKph(double value) {
    json.addProperty("speeding_margin_kph", Json.finite(value, "speeding_margin_kph"));
    return this;
  }

  /** How long the speed must stay above limit and margin before "speeding" (default 3000). */
  public @NotNull Options speedingAfterMs(long value) {
    json.addProperty("speeding_after_ms", count(value, Long.MAX_VALUE, "speeding_after_ms"));
    return this;
  }

  /** Time without a usable fix after which the position is estimated (default 2000). */
  public @NotNull Options lostAfterMs(long value) {
    json.addProperty("lost_after_ms", count(value, Long.MAX_VALUE, "lost_after_ms"));
    return this;
  }

  /** Fixes less accurate than this are not usable (default 50). */
  public @NotNull Options lostAccuracyM(double value) {
    json.addProperty("lost_accuracy_m", Json.finite(value, "lost_accuracy_m"));
    return this;
  }

  /** Decay time of the estimate while fixes are lost (default 30000). */
  public @NotNull Options lostDecayMs(long value) {
    json.addProperty("lost_decay_ms", count(value, Long.MAX_VALUE, "lost_decay_ms"));
    return this;
  }

  /** Farthest the estimate may advance while fixes are lost (default 2000). */
  public @NotNull Options lostMaxM(double value) {
    json.addProperty("lost_max_m", Json.finite(value, "lost_max_m"));
    return this;
  }

  /** Distance during which alternatives stay on offer (default 300). */
  public @NotNull Options alternativesWindowM(double value) {
    json.addProperty("alternatives_window_m", Json.finite(value, "alternatives_window_m"));
    return this;
  }

  /** Time during which alternatives stay on offer (default 30000). */
  public @NotNull Options alternativesWindowMs(long value) {
    json.addProperty(
        "alternatives_window_ms", count(value, Long.MAX_VALUE, "alternatives_window_ms"));
    return this;
  }

  /** Motion-sensor samples are used (default true). */
  public @NotNull Options motion(boolean value) {
    json.addProperty("motion", value);
    return this;
  }

  /** The rate of the motion samples; kept in the journal (default 20). */
  public @NotNull Options motionRateHz(double value) {
    json.addProperty("motion_rate_hz", Json.finite(value, "motion_rate_hz"));
    return this;
  }

  /** Collect speed probes when the routing answer does not decide it (default false). */
  public @NotNull Options shareSpeeds(boolean value) {
    json.addProperty("share_speeds", value);
    return this;
  }

  /** Interval of the "report" events (default 60000). */
  public @NotNull Options reportEveryMs(long value) {
    json.addProperty("report_every_ms", count(value, Long.MAX_VALUE, "report_every_ms"));
    return this;
  }

  /** Power mode (default {@link PowerMode#FULL}). */
  public @NotNull Options power(@NotNull PowerMode value) {
    json.addProperty("power", Json.requireNonNull(value, "power").text());
    return this;
  }

  /** Calm stretches: least distance to the next maneuver (default 1000). */
  public @NotNull Options calmManeuverM(double value) {
    json.addProperty("calm_maneuver_m", Json.finite(value, "calm_maneuver_m"));
    return this;
  }

  /** Calm stretches: least speed, m/s (default 8). */
  public @NotNull Options calmSpeed(double value) {
    json.addProperty("calm_speed", Json.finite(value, "calm_speed"));
    return this;
  }

  /** Calm stretches: how long the condition must hold (default 5000). */
  public @NotNull Options calmAfterMs(long value) {
    json.addProperty("calm_after_ms", count(value, Long.MAX_VALUE, "calm_after_ms"));
    return this;
  }

  private static long count(long value, long max, String what) {
    if (value < 0 || value > max) {
      throw new IllegalArgumentException(what + " must be from 0 to " + max + ", not " + value);
    }
    return value;
  }

  /** The options as JSON text. */
  public @NotNull String toJson() { return Json.write(json); }

  @Override
  public @NotNull String toString() {
    return toJson();
  }
}
