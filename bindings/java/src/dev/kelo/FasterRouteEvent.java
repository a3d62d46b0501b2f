package dev.kelo;

import com.google.gson.JsonElement;
import com.google.gson.JsonObject;
import org.jetbrains.annotations.Nullable;

/**
 * A traffic check found a faster route ("faster_route"): taken at once with the option
 * "auto_traffic_reroute", otherwise offered until {@link Controller#acceptFaster()}.
 */
public final class FasterRouteEvent extends Event {
  private double lengthM;
  private double savesS;
  private boolean taken;
  private double timeS;
  private JsonElement traffic;

  private FasterRouteEvent() {}

  /** The faster route's length in metres. */
  public double getLengthM() { return lengthM; }

  /** Seconds the faster route saves. */
  public double getSavesS() { return savesS; }

  /** True when the controller has switched to it already. */
  public boolean isTaken() { return taken; }

  /** The faster route's time in seconds. */
  public double getTimeS() { return timeS; }

  /** The faster route's "traffic" object, or null. */
  public @Nullable JsonObject getTraffic() { return Json.objectOrNull(traffic); }
}
