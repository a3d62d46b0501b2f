package dev.kelo;

import com.google.gson.JsonObject;
import com.google.gson.TypeAdapter;
import com.google.gson.stream.JsonReader;
import com.google.gson.stream.JsonToken;
import com.google.gson.stream.JsonWriter;
import java.io.IOException;
import org.jetbrains.annotations.NotNull;
import org.jetbrains.annotations.Nullable;

/**
 * A position in degrees. The library writes it as {"lat", "lng"} in stops and snapped positions
 * and as a [lng, lat] pair in shapes (which read into a {@code double[]}: {@link Leg#getShape()}).
 */
public final class LngLat {
  private final double lng;
  private final double lat;

  public LngLat(double lng, double lat) {
    this.lng = lng;
    this.lat = lat;
  }

  public double getLng() { return lng; }

  public double getLat() { return lat; }

  JsonObject toJson() {
    JsonObject json = new JsonObject();
    json.addProperty("lng", Json.finite(lng, "lng"));
    json.addProperty("lat", Json.finite(lat, "lat"));
    return json;
  }

  @Override
  public boolean equals(@Nullable Object other) {
    if (!(other instanceof LngLat)) return false;
    LngLat o = (LngLat) other;
    return Double.compare(lng, o.lng) == 0 && Double.compare(lat, o.lat) == 0;
  }

  @Override
  public int hashCode() {
    return Double.hashCode(lng) * 31 + Double.hashCode(lat);
  }

  @Override
  public @NotNull String toString() {
    return "[" + lng + ", " + lat + "]";
  }

  static final class Adapter extends TypeAdapter<LngLat> {
    @Override
    public LngLat read(JsonReader in) throws IOException {
      JsonToken token = in.peek();
      if (token == JsonToken.NULL) {
        in.nextNull();
        return null;
      }
      double lng = Double.NaN;
      double lat = Double.NaN;
      if (token == JsonToken.BEGIN_ARRAY) {
        in.beginArray();
        lng = Json.number(in);
        lat = Json.number(in);
        while (in.hasNext()) in.skipValue();
        in.endArray();
      } else {
        in.beginObject();
        while (in.hasNext()) {
          String key = in.nextName();
          if (key.equals("lng")) {
            lng = Json.number(in);
          } else if (key.equals("lat")) {
            lat = Json.number(in);
          } else {
            in.skipValue();
          }
        }
        in.endObject();
      }
      return new LngLat(lng, lat);
    }

    @Override
    public void write(JsonWriter out, LngLat value) throws IOException {
      if (value == null) {
        out.nullValue();
      } else {
        out.beginObject().name("lat").value(value.lat).name("lng").value(value.lng).endObject();
      }
    }
  }
}
