package dev.kelo;

import com.google.gson.JsonElement;
import com.google.gson.JsonObject;
import com.google.gson.JsonPrimitive;
import org.jetbrains.annotations.NotNull;
import org.jetbrains.annotations.Nullable;

/**
 * The parameters of free drive ({@link Controller#startFreeDrive(FreeDriveParams)}), passed on to
 * the map-matching service. Whatever is left unset takes the library's default (costing "auto",
 * language "en-US", units "kilometers").
 */
public final class FreeDriveParams {
  private final JsonObject json = new JsonObject();

  public @NotNull FreeDriveParams costing(@NotNull String costing) {
    json.addProperty("costing", Json.requireNonNull(costing, "costing"));
    return this;
  }

  public @NotNull FreeDriveParams language(@NotNull String tag) {
    json.addProperty("language", Json.requireNonNull(tag, "language"));
    return this;
  }

  public @NotNull FreeDriveParams units(@NotNull String units) {
    json.addProperty("units", Json.requireNonNull(units, "units"));
    return this;
  }

  /** One key merged into the map-matching request body. */
  public @NotNull FreeDriveParams extra(@NotNull String key, @Nullable JsonElement value) {
    JsonObject extra = json.getAsJsonObject("extra");
    if (extra == null) json.add("extra", extra = new JsonObject());
    extra.add(Json.requireNonNull(key, "the key"), value == null ? null : value.deepCopy());
    return this;
  }

  public @NotNull FreeDriveParams extra(@NotNull String key, @Nullable String value) {
    return extra(key, value == null ? null : new JsonPrimitive(value));
  }

  public @NotNull FreeDriveParams extra(@NotNull String key, @Nullable Number value) {
    if (value != null) Json.finite(value.doubleValue(), key);
    return extra(key, value == null ? null : new JsonPrimitive(value));
  }

  public @NotNull FreeDriveParams extra(@NotNull String key, boolean value) {
    return extra(key, new JsonPrimitive(value));
  }

  /** The parameters as JSON text. */
  public @NotNull String toJson() { return Json.write(json); }

  @Override
  public @NotNull String toString() {
    return toJson();
  }
}
