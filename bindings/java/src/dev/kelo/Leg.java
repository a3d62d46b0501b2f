package dev.kelo;

import com.google.gson.TypeAdapter;
import com.google.gson.annotations.JsonAdapter;
import com.google.gson.stream.JsonReader;
import com.google.gson.stream.JsonToken;
import com.google.gson.stream.JsonWriter;
import java.io.IOException;
import java.util.List;
import org.jetbrains.annotations.NotNull;
import org.jetbrains.annotations.Nullable;

/**
 * The part of a route that ends at one stop: its shape, the distance along it at every shape point,
 * its maneuvers and the stretches of speed limits, tunnels and road names, each given by shape
 * indexes.
 */
public final class Leg {
  private double[] cum;
  private double lengthM;
  private List<Maneuver> maneuvers;
  private List<NameSpan> names;
  @JsonAdapter(Json.Points.class)
  private double[] shape;
  private List<SpeedLimitSpan> speedLimits;
  private double timeS;
  private List<TunnelSpan> tunnels;

  private Leg() {}

  /** Metres from the first shape point to each shape point (the first is 0). */
  public @NotNull double[] getCum() { return Lists.of(cum); }

  public double getLengthM() { return lengthM; }

  public @NotNull List<Maneuver> getManeuvers() { return Lists.of(maneuvers); }

  public @NotNull List<NameSpan> getNames() { return Lists.of(names); }

  /**
   * The shape as one array of lng, lat, lng, lat, ... in degrees (a copy): point {@code i} is at
   * {@code [2 * i]} and {@code [2 * i + 1]}.
   */
  public @NotNull double[] getShape() { return Lists.of(shape); }

  /** The number of shape points. */
  public int getPointCount() { return Lists.pointCount(shape); }

  /** Shape point {@code i}, 0 to {@link #getPointCount()} - 1. */
  public @NotNull LngLat getPoint(int i) { return Lists.point(shape, i); }

  public @NotNull List<SpeedLimitSpan> getSpeedLimits() { return Lists.of(speedLimits); }

  public double getTimeS() { return timeS; }

  public @NotNull List<TunnelSpan> getTunnels() { return Lists.of(tunnels); }

  /** Shape points {@code from} to {@code to} have the speed limit {@code limitKph} (or none). */
  public static final class SpeedLimitSpan {
    private final int from;
    private final int to;
    private final Double limitKph;

    SpeedLimitSpan(int from, int to, Double limitKph) {
      this.from = from;
      this.to = to;
      this.limitKph = limitKph;
    }

    public int getFrom() { return from; }

    public int getTo() { return to; }

    /** km/h, or null when the stretch has no known limit. */
    public @Nullable Double getLimitKph() { return limitKph; }

    /** Reads [from, to, limit]. */
    static final class Adapter extends ReadOnlyAdapter<SpeedLimitSpan> {
      @Override
      SpeedLimitSpan readArray(JsonReader in) throws IOException {
        int from = in.nextInt();
        int to = in.nextInt();
        Double limit = null;
        if (in.peek() == JsonToken.NULL) {
          in.nextNull();
        } else {
          limit = in.nextDouble();
        }
        return new SpeedLimitSpan(from, to, limit);
      }
    }
  }

  /** Shape points {@code from} to {@code to} run through a tunnel. */
  public static final class TunnelSpan {
    private final int from;
    private final int to;

    TunnelSpan(int from, int to) {
      this.from = from;
      this.to = to;
    }

    public int getFrom() { return from; }

    public int getTo() { return to; }

    /** Reads [from, to]. */
    static final class Adapter extends ReadOnlyAdapter<TunnelSpan> {
      @Override
      TunnelSpan readArray(JsonReader in) throws IOException {
        return new TunnelSpan(in.nextInt(), in.nextInt());
      }
    }
  }

  /** Shape points {@code from} to {@code to} lie on the road {@code name}. */
  public static final class NameSpan {
    private final int from;
    private final int to;
    private final String name;

    NameSpan(int from, int to, String name) {
      this.from = from;
      this.to = to;
      this.name = name;
    }

    public int getFrom() { return from; }

    public int getTo() { return to; }

    public @NotNull String getName() { return name; }

    /** Reads [from, to, name]. */
    static final class Adapter extends ReadOnlyAdapter<NameSpan> {
      @Override
      NameSpan readArray(JsonReader in) throws IOException {
        return new NameSpan(in.nextInt(), in.nextInt(), in.nextString());
      }
    }
  }

  /** Spans are written as arrays; elements past the known ones are skipped. */
  abstract static class ReadOnlyAdapter<T> extends TypeAdapter<T> {
    abstract T readArray(JsonReader in) throws IOException;

    @Override
    public T read(JsonReader in) throws IOException {
      if (in.peek() == JsonToken.NULL) {
        in.nextNull();
        return null;
      }
      in.beginArray();
      T value = readArray(in);
      while (in.hasNext()) in.skipValue();
      in.endArray();
      return value;
    }

    @Override
    public void write(JsonWriter out, T value) {
      throw new UnsupportedOperationException("spans are only read");
    }
  }
}
