package dev.kelo;

/** The way back to the route while off it: the bearing and distance to its nearest point ahead. */
public final class ReturnHint {
  private double bearingDeg;
  private double distanceM;

  private ReturnHint() {}

  public double getBearingDeg() { return bearingDeg; }

  public double getDistanceM() { return distanceM; }
}
