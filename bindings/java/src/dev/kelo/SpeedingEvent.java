package dev.kelo;

/** The speed has stayed above the limit plus the margin ("speeding"). */
public final class SpeedingEvent extends Event {
  private double limitKph;
  private double speedKph;

  private SpeedingEvent() {}

  /** The speed limit in force, km/h. */
  public double getLimitKph() { return limitKph; }

  /** The current speed, km/h. */
  public double getSpeedKph() { return speedKph; }
}
