package kelo;

import com.google.gson.FieldNamingPolicy;
import com.google.gson.Gson;
import com.google.gson.GsonBuilder;
import com.google.gson.JsonArray;
import com.google.gson.JsonElement;
import com.google.gson.JsonObject;
import com.google.gson.JsonParseException;
import com.google.gson.JsonParser;
import com.google.gson.TypeAdapter;
import com.google.gson.stream.JsonReader;
import com.google.gson.stream.JsonToken;
import com.google.gson.stream.JsonWriter;
import java.io.IOException;
import java.util.ArrayList;
import java.util.List;

/** Reading the library's texts into the typed classes, and writing inputs. */
final class Json {
  private Json() {}

  /**
   * Field names follow the keys: {@code runLeftM} reads "run_left_m". The library writes a number
   * that is not finite as null: a {@code double} field reads it back as NaN.
   */
  static final Gson GSON =
      new GsonBuilder()
          .setFieldNamingPolicy(FieldNamingPolicy.LOWER_CASE_WITH_UNDERSCORES)
          .registerTypeAdapter(double.class, new NanForNull())
          .registerTypeAdapter(LngLat.class, new LngLat.Adapter())
          .registerTypeAdapter(Leg.SpeedLimitSpan.class, new Leg.SpeedLimitSpan.Adapter())
          .registerTypeAdapter(Leg.TunnelSpan.class, new Leg.TunnelSpan.Adapter())
          .registerTypeAdapter(Leg.NameSpan.class, new Leg.NameSpan.Adapter())
          .disableHtmlEscaping()
          .create();

  /** Input JSON as compact text (strings escaped as JSON needs, nothing more). */
  static String write(JsonElement value) { return GSON.toJson(value); }

  static JsonElement parse(String text) {
    try {
      return JsonParser.parseString(text);
    } catch (JsonParseException e) {
      throw new IllegalStateException("the library answered text that is not JSON: " + text, e);
    }
  }

  static <T> T read(JsonElement json, Class<T> type) {
    try {
      return GSON.fromJson(json, type);
    } catch (JsonParseException e) {
      throw new IllegalStateException("unexpected JSON from the library: " + json, e);
    }
  }

  /** The JSON value, or null for a missing value or JSON null. */
  static JsonElement orNull(JsonElement value) {
    return value == null || value.isJsonNull() ? null : value;
  }

  /** The JSON object, or null for anything else. */
  static JsonObject objectOrNull(JsonElement value) {
    return value != null && value.isJsonObject() ? value.getAsJsonObject() : null;
  }

  static JsonArray strings(Iterable<String> values) {
    JsonArray array = new JsonArray();
    for (String value : values) array.add(requireNonNull(value, "a list entry"));
    return array;
  }

  static <T> T requireNonNull(T value, String what) {
    if (value == null) throw new NullPointerException(what + " is null");
    return value;
  }

  static double finite(double value, String what) {
    if (Double.isNaN(value) || Double.isInfinite(value)) {
      throw new IllegalArgumentException(what + " must be a finite number, not " + value);
    }
    return value;
  }

  /**
   * The texts of the elements of a JSON array, exactly as they stand in it. The library writes
   * compact arrays; whitespace between elements is skipped all the same.
   */
  static List<String> elements(String array) {
    List<String> out = new ArrayList<>();
    int depth = 0;
    int start = -1;
    boolean inString = false;
    for (int i = 0; i < array.length(); i++) {
      char c = array.charAt(i);
      if (inString) {
        if (c == '\\') {
          i++;
        } else if (c == '"') {
          inString = false;
        }
        continue;
      }
      switch (c) {
        case '"':
          inString = true;
          if (depth == 1 && start < 0) start = i;
          break;
        case '[':
        case '{':
          depth++;
          if (depth == 2 && start < 0) start = i;
          break;
        case ']':
        case '}':
          if (depth == 1 && start >= 0) {
            out.add(array.substring(start, i).trim());
            start = -1;
          }
          depth--;
          break;
        case ',':
          if (depth == 1 && start >= 0) {
            out.add(array.substring(start, i).trim());
            start = -1;
          }
          break;
        default:
          if (depth == 1 && start < 0 && c > ' ') start = i;
          break;
      }
    }
    return out;
  }

  /** Reads null as NaN, so that a number the library could not write stays "not a number". */
  private static final class NanForNull extends TypeAdapter<Double> {
    @Override
    public Double read(JsonReader in) throws IOException {
      if (in.peek() == JsonToken.NULL) {
        in.nextNull();
        return Double.NaN;
      }
      return in.nextDouble();
    }

    @Override
    public void write(JsonWriter out, Double value) throws IOException {
      out.value(value);
    }
  }
}
