package dev.kelo;

import com.google.gson.JsonArray;
import com.google.gson.JsonElement;
import com.google.gson.JsonObject;
import com.google.gson.JsonPrimitive;
import java.util.List;
import org.jetbrains.annotations.NotNull;
import org.jetbrains.annotations.Nullable;

/**
 * The start parameters of guidance, written as the JSON {@link Controller#start(StartParams)}
 * reads: where the drive starts and the stops to visit, in order. Whatever is left unset takes the
 * library's default (costing "auto", language "en-US", units "kilometers", no alternatives).
 *
 * <pre>{@code
 * StartParams params = new StartParams()
 *     .from(13.388, 52.517)
 *     .heading(90)
 *     .stop(Stop.builder("end", 13.397, 52.529).build())
 *     .language(Kelo.languageFor("de_AT"));
 * }</pre>
 */
public final class StartParams {
  private final JsonObject json = new JsonObject();
  private final JsonArray stops = new JsonArray();

  public StartParams() { json.add("stops", stops); }

  /** The start position of the first route request. */
  public @NotNull StartParams from(double lng, double lat) {
    json.add("from", new LngLat(lng, lat).toJson());
    return this;
  }

  /** The heading at the start, degrees. */
  public @NotNull StartParams heading(double degrees) {
    json.addProperty("heading", Json.finite(degrees, "heading"));
    return this;
  }

  /** Adds a stop after those given so far. */
  public @NotNull StartParams stop(@NotNull Stop stop) {
    stops.add(Json.requireNonNull(stop, "the stop").toJson());
    return this;
  }

  /** Replaces the stops given so far. */
  public @NotNull StartParams stops(@NotNull List<Stop> list) {
    while (stops.size() > 0) stops.remove(stops.size() - 1);
    for (Stop stop : list) stop(stop);
    return this;
  }

  /** The routing profile, e.g. "auto", "truck", "pedestrian"; passed to the routing service. */
  public @NotNull StartParams costing(@NotNull String costing) {
    json.addProperty("costing", Json.requireNonNull(costing, "costing"));
    return this;
  }

  /** The narrative language tag, e.g. from {@link Kelo#languageFor(String)}. */
  public @NotNull StartParams language(@NotNull String tag) {
    json.addProperty("language", Json.requireNonNull(tag, "language"));
    return this;
  }

  /** The distance units of the narrative: "kilometers" or "miles". */
  public @NotNull StartParams units(@NotNull String units) {
    json.addProperty("units", Json.requireNonNull(units, "units"));
    return this;
  }

  /** How many alternative routes to ask for at the start, 0 to 255. */
  public @NotNull StartParams alternatives(int count) {
    if (count < 0 || count > 255) {
      throw new IllegalArgumentException("alternatives must be from 0 to 255, not " + count);
    }
    json.addProperty("alternatives", count);
    return this;
  }

  /** What the routes should avoid. */
  public @NotNull StartParams avoid(@NotNull Avoid... words) {
    JsonArray array = new JsonArray();
    for (Avoid word : words) array.add(Json.requireNonNull(word, "an avoid word").text());
    json.add("avoid", array);
    return this;
  }

  /**
   * One key merged into the "open" and "spath" request bodies, for what your service needs beyond.
   */
  public @NotNull StartParams extra(@NotNull String key, @Nullable JsonElement value) {
    JsonObject extra = json.getAsJsonObject("extra");
    if (extra == null) json.add("extra", extra = new JsonObject());
    extra.add(Json.requireNonNull(key, "the key"), value == null ? null : value.deepCopy());
    return this;
  }

  public @NotNull StartParams extra(@NotNull String key, @Nullable String value) {
    return extra(key, value == null ? null : new JsonPrimitive(value));
  }

  public @NotNull StartParams extra(@NotNull String key, @Nullable Number value) {
    if (value != null) Json.finite(value.doubleValue(), key);
    return extra(key, value == null ? null : new JsonPrimitive(value));
  }

  public @NotNull StartParams extra(@NotNull String key, boolean value) {
    return extra(key, new JsonPrimitive(value));
  }

  /** The parameters as JSON text. */
  public @NotNull String toJson() { return Json.write(json); }

  @Override
  public @NotNull String toString() {
    return toJson();
  }
}
