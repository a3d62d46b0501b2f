package dev.kelo;

import org.jetbrains.annotations.Nullable;

/** One speed sample for a traffic service. */
public final class ProbeSample {
  private Double course;
  private double lat;
  private double lng;
  private Double speed;
  private long time;

  private ProbeSample() {}

  /** Degrees, or null. */
  public @Nullable Double getCourse() { return course; }

  public double getLat() { return lat; }

  public double getLng() { return lng; }

  /** Metres per second, or null. */
  public @Nullable Double getSpeed() { return speed; }

  /** The fix time, milliseconds of the host's clock. */
  public long getTime() { return time; }
}
