package dev.kelo;

import com.google.gson.JsonElement;
import com.google.gson.JsonObject;
import org.jetbrains.annotations.NotNull;
import org.jetbrains.annotations.Nullable;

/**
 * A routing answer read without a controller ({@link Kelo#routeParse(String)}): the route, or the
 * reason it could not be read ("not JSON", "no trip", "no legs", ...).
 */
public final class ParsedRoute {
  private final String json;
  private final Route route;
  private final String error;

  private ParsedRoute(String json, Route route, String error) {
    this.json = json;
    this.route = route;
    this.error = error;
  }

  static ParsedRoute read(String text) {
    JsonObject object = Json.objectOrNull(Json.parse(Json.requireNonNull(text, "the answer")));
    if (object == null) throw new IllegalStateException("unexpected route text: " + text);
    JsonElement error = object.get("error");
    if (error != null && error.isJsonPrimitive())
      return new ParsedRoute(text, null, error.getAsString());
    return new ParsedRoute(text, Json.read(object, Route.class), null);
  }

  public boolean isOk() { return route != null; }

  /** The route, or null when the answer could not be read. */
  public @Nullable Route getRoute() { return route; }

  /** Why the answer could not be read, or null. */
  public @Nullable String getError() { return error; }

  /** The library's text: the route object as the "route" event carries it, or {"error": text}. */
  public @NotNull String getJson() { return json; }

  @Override
  public @NotNull String toString() {
    return json;
  }
}
