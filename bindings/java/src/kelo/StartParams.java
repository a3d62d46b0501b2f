package kelo;

import com.google.gson.JsonArray;
import com.google.gson.JsonElement;
import com.google.gson.JsonObject;
import com.google.gson.JsonPrimitive;
import java.util.List;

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
  public StartParams from(double lng, double lat) {
    json.add("from", new LngLat(lng, lat).toJson());
    return this;
  }

  /** The heading at the start, degrees. */
  public StartParams heading(double degrees) {
    json.addProperty("heading", Json.finite(degrees, "heading"));
    return this;
  }

  /** Adds a stop after those given so far. */
  public StartParams stop(Stop stop) {
    stops.add(Json.requireNonNull(stop, "the stop").toJson());
    return this;
  }

  /** Replaces the stops given so far. */
  public StartParams stops(List<Stop> list) {
    while (stops.size() > 0) stops.remove(stops.size() - 1);
    for (Stop stop : list) stop(stop);
    return this;
  }

  /** The routing profile, e.g. "auto", "truck", "pedestrian"; passed to the routing service. */
  public StartParams costing(String costing) {
    json.addProperty("costing", Json.requireNonNull(costing, "costing"));
    return this;
  }

  /** The narrative language tag, e.g. from {@link Kelo#languageFor(String)}. */
  public StartParams language(String tag) {
    json.addProperty("language", Json.requireNonNull(tag, "language"));
    return this;
  }

  /** The distance units of the narrative: "kilometers" or "miles". */
  public StartParams units(String units) {
    json.addProperty("units", Json.requireNonNull(units, "units"));
    return this;
  }

  /** How many alternative routes to ask for at the start, 0 to 255. */
  public StartParams alternatives(int count) {
    if (count < 0 || count > 255) {
      throw new IllegalArgumentException("alternatives must be from 0 to 255, not " + count);
    }
    json.addProperty("alternatives", count);
    return this;
  }

  /** What the routes should avoid. */
  public StartParams avoid(Avoid... words) {
    JsonArray array = new JsonArray();
    for (Avoid word : words) array.add(Json.requireNonNull(word, "an avoid word").text());
    json.add("avoid", array);
    return this;
  }

  /**
   * One key merged into the "open" and "spath" request bodies, for what your service needs beyond.
   */
  public StartParams extra(String key, JsonElement value) {
    JsonObject extra = json.getAsJsonObject("extra");
    if (extra == null) json.add("extra", extra = new JsonObject());
    extra.add(Json.requireNonNull(key, "the key"), value == null ? null : value.deepCopy());
    return this;
  }

  public StartParams extra(String key, String value) {
    return extra(key, value == null ? null : new JsonPrimitive(value));
  }

  public StartParams extra(String key, Number value) {
    if (value != null) Json.finite(value.doubleValue(), key);
    return extra(key, value == null ? null : new JsonPrimitive(value));
  }

  public StartParams extra(String key, boolean value) {
    return extra(key, new JsonPrimitive(value));
  }

  /** The parameters as JSON text. */
  public String toJson() { return Json.write(json); }

  @Override
  public String toString() {
    return toJson();
  }
}
