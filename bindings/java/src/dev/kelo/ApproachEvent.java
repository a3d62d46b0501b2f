package dev.kelo;

import org.jetbrains.annotations.NotNull;

/** A stop is near ("approach"). */
public final class ApproachEvent extends Event {
  private double distanceM;
  private int leg;
  private Stop stop;

  private ApproachEvent() {}

  /** Metres from the position to the stop. */
  public double getDistanceM() { return distanceM; }

  /** The index of the leg that ends at the stop. */
  public int getLeg() { return leg; }

  public @NotNull Stop getStop() { return stop; }
}
