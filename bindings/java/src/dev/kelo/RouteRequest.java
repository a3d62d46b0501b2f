package dev.kelo;

import com.google.gson.JsonObject;
import java.util.List;
import org.jetbrains.annotations.NotNull;
import org.jetbrains.annotations.Nullable;

/**
 * The engine's own record of a route request ("request" of a "need_route" event); the three bodies
 * beside it are this request written for three kinds of routing service.
 */
public final class RouteRequest {
  private int alternatives;
  private List<String> avoid;
  private String costing;
  private JsonObject extra;
  private LngLat from;
  private Double heading;
  private String language;
  private List<Stop> stops;
  private String units;

  private RouteRequest() {}

  public int getAlternatives() { return alternatives; }

  public @NotNull List<String> getAvoid() { return Lists.of(avoid); }

  public @NotNull String getCosting() { return costing; }

  public @NotNull JsonObject getExtra() {
    return extra == null ? new JsonObject() : extra.deepCopy();
  }

  public @NotNull LngLat getFrom() { return from; }

  /** Degrees, or null. */
  public @Nullable Double getHeading() { return heading; }

  public @NotNull String getLanguage() { return language; }

  public @NotNull List<Stop> getStops() { return Lists.of(stops); }

  public @NotNull String getUnits() { return units; }
}
