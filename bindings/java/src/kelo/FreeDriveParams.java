package kelo;

import com.google.gson.JsonElement;
import com.google.gson.JsonObject;
import com.google.gson.JsonPrimitive;

/**
 * The parameters of free drive ({@link Controller#startFreeDrive(FreeDriveParams)}), passed on to
 * the map-matching service. Whatever is left unset takes the library's default (costing "auto",
 * language "en-US", units "kilometers").
 */
public final class FreeDriveParams {
  private final JsonObject json = new JsonObject();

  public FreeDriveParams costing(String costing) {
    json.addProperty("costing", Json.requireNonNull(costing, "costing"));
    return this;
  }

  public FreeDriveParams language(String tag) {
    json.addProperty("language", Json.requireNonNull(tag, "language"));
    return this;
  }

  public FreeDriveParams units(String units) {
    json.addProperty("units", Json.requireNonNull(units, "units"));
    return this;
  }

  /** One key merged into the map-matching request body. */
  public FreeDriveParams extra(String key, JsonElement value) {
    JsonObject extra = json.getAsJsonObject("extra");
    if (extra == null) json.add("extra", extra = new JsonObject());
    extra.add(Json.requireNonNull(key, "the key"), value == null ? null : value.deepCopy());
    return this;
  }

  public FreeDriveParams extra(String key, String value) {
    return extra(key, value == null ? null : new JsonPrimitive(value));
  }

  public FreeDriveParams extra(String key, Number value) {
    if (value != null) Json.finite(value.doubleValue(), key);
    return extra(key, value == null ? null : new JsonPrimitive(value));
  }

  public FreeDriveParams extra(String key, boolean value) {
    return extra(key, new JsonPrimitive(value));
  }

  /** The parameters as JSON text. */
  public String toJson() { return Json.write(json); }

  @Override
  public String toString() {
    return toJson();
  }
}
