package dev.kelo;

/** Off the route while offline: the way back to it ("return_to_route"). */
public final class ReturnToRouteEvent extends Event {
  private double bearingDeg;
  private double distanceM;

  private ReturnToRouteEvent() {}

  /** Degrees from the position to the nearest point of the route ahead. */
  public double getBearingDeg() { return bearingDeg; }

  /** Metres to that point. */
  public double getDistanceM() { return distanceM; }
}
