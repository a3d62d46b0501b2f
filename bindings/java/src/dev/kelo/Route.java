package dev.kelo;

import com.google.gson.JsonElement;
import com.google.gson.JsonObject;
import java.util.List;
import org.jetbrains.annotations.NotNull;
import org.jetbrains.annotations.Nullable;

/**
 * A route as the engine follows it: the decoded legs with their maneuvers, and the stops the
 * routing answer listed. Carried by the "route" event and given by {@link Kelo#routeParse(String)}.
 * Numbers the library could not write (not finite) read as NaN.
 */
public final class Route {
  private String language;
  private List<Leg> legs;
  private double lengthM;
  private List<Stop> stops;
  private double timeS;
  private JsonElement traffic;

  private Route() {}

  /** The narrative language of the maneuver texts, e.g. "en-US". */
  public @NotNull String getLanguage() { return language; }

  /** One leg per stop, in route order. */
  public @NotNull List<Leg> getLegs() { return Lists.of(legs); }

  public double getLengthM() { return lengthM; }

  /** The stops the routing answer listed, in route order; empty when it listed none. */
  public @NotNull List<Stop> getStops() { return Lists.of(stops); }

  public double getTimeS() { return timeS; }

  /** The routing answer's "traffic" object, copied whole, or null when it had none. */
  public @Nullable JsonObject getTraffic() { return Json.objectOrNull(traffic); }
}
