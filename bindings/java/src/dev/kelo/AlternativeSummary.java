package dev.kelo;

import com.google.gson.annotations.JsonAdapter;
import java.util.List;
import org.jetbrains.annotations.NotNull;

/**
 * One alternative route on offer at the start: a single leg, compared with the first leg of the
 * route being guided (a faster alternative has a negative {@link #getDeltaTimeS()}).
 */
public final class AlternativeSummary {
  private double deltaLengthM;
  private double deltaTimeS;
  private boolean ferry;
  private boolean highway;
  private int index;
  private double lengthM;
  @JsonAdapter(Json.Points.class)
  private double[] shape;
  private double timeS;
  private boolean toll;

  private AlternativeSummary() {}

  public double getDeltaLengthM() { return deltaLengthM; }

  public double getDeltaTimeS() { return deltaTimeS; }

  public boolean hasFerry() { return ferry; }

  public boolean hasHighway() { return highway; }

  /** The value to pass to {@link Controller#chooseAlternative(int)}. */
  public int getIndex() { return index; }

  public double getLengthM() { return lengthM; }

  /**
   * The shape as one array of lng, lat, lng, lat, ... in degrees (a copy): point {@code i} is at
   * {@code [2 * i]} and {@code [2 * i + 1]}.
   */
  public @NotNull double[] getShape() { return Lists.of(shape); }

  /** The number of shape points. */
  public int getPointCount() { return Lists.pointCount(shape); }

  /** Shape point {@code i}, 0 to {@link #getPointCount()} - 1. */
  public @NotNull LngLat getPoint(int i) { return Lists.point(shape, i); }

  public double getTimeS() { return timeS; }

  public boolean hasToll() { return toll; }
}
