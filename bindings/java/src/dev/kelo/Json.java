package dev.kelo;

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
import java.io.Reader;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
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
          .registerTypeAdapter(double[].class, new Numbers())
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

  /**
   * Reads the value that stands from {@code start} to {@code end} of the text straight into the
   * class, without building a tree or copying the text.
   */
  static <T> T read(byte[] utf8, int start, int end, Class<T> type) {
    try {
      return GSON.getAdapter(type).read(new JsonReader(new Utf8Reader(utf8, start, end)));
    } catch (IOException | RuntimeException e) {
      throw new IllegalStateException(
          "unexpected JSON from the library: " + text(utf8, start, end), e);
    }
  }

  /** Bytes {@code start} to {@code end} of UTF-8 text as a string. */
  static String text(byte[] utf8, int start, int end) {
    return new String(utf8, start, end - start, StandardCharsets.UTF_8);
  }

  /**
   * The "type" of the event object from {@code start} to {@code end}, read from its end, or null
   * when it is not found there. The library writes the keys of an object in byte order, and "type"
   * sorts after every other key of an event, so the object ends with {@code "type":"..."}: a
   * quote inside a string is escaped, so the unescaped key can only be the object's own.
   */
  private static final byte[] TYPE_KEY = "\"type\":\"".getBytes(StandardCharsets.US_ASCII);

  static String typeAtEnd(byte[] text, int start, int end) {
    final byte[] key = TYPE_KEY;
    int close = end - 1;
    if (close <= start || text[close] != '}' || text[close - 1] != '"') return null;
    int valueEnd = close - 1;
    int valueStart = valueEnd;
    while (valueStart > start && text[valueStart - 1] != '"') {
      // An escape or a character outside ASCII: no type of the library.
      if (text[valueStart - 1] == '\\' || text[valueStart - 1] < 0) return null;
      valueStart--;
    }
    int keyStart = valueStart - key.length;
    if (keyStart <= start) return null;
    for (int i = 0; i < key.length; i++) {
      if (text[keyStart + i] != key[i]) return null;
    }
    byte before = text[keyStart - 1];
    if (before != ',' && before != '{') return null;
    return new String(text, valueStart, valueEnd - valueStart, StandardCharsets.US_ASCII);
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
    byte[] utf8 = array.getBytes(StandardCharsets.UTF_8);
    int[] bounds = bounds(utf8);
    List<String> out = new ArrayList<>(bounds.length / 2);
    for (int i = 0; i < bounds.length; i += 2) out.add(text(utf8, bounds[i], bounds[i + 1]));
    return out;
  }

  /**
   * Where the elements of a JSON array stand in its text: the start and the end (exclusive) of
   * each, in pairs, without the whitespace around them.
   */
  static int[] bounds(byte[] array) {
    int[] out = new int[16];
    int count = 0;
    int depth = 0;
    int start = -1;
    boolean inString = false;
    for (int i = 0; i < array.length; i++) {
      byte c = array[i];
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
        case ',':
          if (depth == 1 && start >= 0) {
            int end = i;
            while (end > start && array[end - 1] >= 0 && array[end - 1] <= ' ') end--;
            if (count + 2 > out.length) out = Arrays.copyOf(out, out.length * 2);
            out[count++] = start;
            out[count++] = end;
            start = -1;
          }
          if (c != ',') depth--;
          break;
        default:
          if (depth == 1 && start < 0 && (c > ' ' || c < 0)) start = i;
          break;
      }
    }
    return Arrays.copyOf(out, count);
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

  /**
   * A JSON array read into one {@code double[]}, each element giving {@link #width} numbers,
   * without boxing a number or making an object per element.
   */
  private abstract static class Doubles extends TypeAdapter<double[]> {
    private final int width;

    Doubles(int width) { this.width = width; }

    abstract void readElement(JsonReader in, double[] out, int at) throws IOException;

    abstract void writeElement(JsonWriter out, double[] value, int at) throws IOException;

    @Override
    public double[] read(JsonReader in) throws IOException {
      if (in.peek() == JsonToken.NULL) {
        in.nextNull();
        return null;
      }
      double[] out = new double[64 * width];
      int count = 0;
      in.beginArray();
      while (in.hasNext()) {
        if (count + width > out.length) out = Arrays.copyOf(out, out.length * 2);
        readElement(in, out, count);
        count += width;
      }
      in.endArray();
      return Arrays.copyOf(out, count);
    }

    @Override
    public void write(JsonWriter out, double[] value) throws IOException {
      if (value == null) {
        out.nullValue();
        return;
      }
      out.beginArray();
      for (int i = 0; i + width <= value.length; i += width) writeElement(out, value, i);
      out.endArray();
    }
  }

  /** An array of numbers (a leg's "cum" has one per shape point); null elements read as NaN. */
  static final class Numbers extends Doubles {
    Numbers() { super(1); }

    @Override
    void readElement(JsonReader in, double[] out, int at) throws IOException {
      out[at] = number(in);
    }

    @Override
    void writeElement(JsonWriter out, double[] value, int at) throws IOException {
      out.value(value[at]);
    }
  }

  /**
   * A shape, an array of [lng, lat] pairs, as lng, lat, lng, lat, ... (100,000 points are 1.6 MB,
   * where a list of point objects takes several times that).
   */
  static final class Points extends Doubles {
    Points() { super(2); }

    @Override
    void readElement(JsonReader in, double[] out, int at) throws IOException {
      in.beginArray();
      out[at] = in.hasNext() ? number(in) : Double.NaN;
      out[at + 1] = in.hasNext() ? number(in) : Double.NaN;
      while (in.hasNext()) in.skipValue();
      in.endArray();
    }

    @Override
    void writeElement(JsonWriter out, double[] value, int at) throws IOException {
      out.beginArray().value(value[at]).value(value[at + 1]).endArray();
    }
  }

  /** A number, or NaN for null (a number the library could not write). */
  static double number(JsonReader in) throws IOException {
    if (in.peek() == JsonToken.NULL) {
      in.nextNull();
      return Double.NaN;
    }
    return in.nextDouble();
  }

  /**
   * Bytes {@code start} to {@code end} of UTF-8 text read as characters, without copying them
   * first: ASCII (nearly all of the library's text) a byte a character, other characters decoded
   * here. A sequence that is not UTF-8 (the library writes none) reads as U+FFFD.
   */
  private static final class Utf8Reader extends Reader {
    private final byte[] bytes;
    private int next;
    private final int end;
    private int pendingLow = -1;  // the second half of a surrogate pair still to give

    Utf8Reader(byte[] bytes, int start, int end) {
      this.bytes = bytes;
      this.next = start;
      this.end = end;
    }

    @Override
    public int read(char[] buffer, int offset, int length) {
      int n = 0;
      if (length > 0 && pendingLow >= 0) {
        buffer[offset + n++] = (char) pendingLow;
        pendingLow = -1;
      }
      while (n < length && next < end) {
        int b = bytes[next];
        if (b >= 0) {
          buffer[offset + n++] = (char) b;
          next++;
          continue;
        }
        int c = decode();
        if (c >= 0x10000) {
          buffer[offset + n++] = Character.highSurrogate(c);
          char low = Character.lowSurrogate(c);
          if (n < length) {
            buffer[offset + n++] = low;
          } else {
            pendingLow = low;
          }
        } else {
          buffer[offset + n++] = (char) c;
        }
      }
      return n == 0 && length > 0 ? -1 : n;
    }

    /** One character of two to four bytes at {@link #next}, which it passes. */
    private int decode() {
      int b = bytes[next++] & 0xFF;
      int more;
      int c;
      int min;
      if (b >= 0xC2 && b <= 0xDF) {
        more = 1;
        c = b & 0x1F;
        min = 0x80;
      } else if (b >= 0xE0 && b <= 0xEF) {
        more = 2;
        c = b & 0x0F;
        min = 0x800;
      } else if (b >= 0xF0 && b <= 0xF4) {
        more = 3;
        c = b & 0x07;
        min = 0x10000;
      } else {
        return 0xFFFD;
      }
      for (; more > 0; more--) {
        if (next >= end || (bytes[next] & 0xC0) != 0x80) return 0xFFFD;
        c = (c << 6) | (bytes[next++] & 0x3F);
      }
      if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0xFFFD;
      return c;
    }

    @Override
    public void close() {}
  }
}
