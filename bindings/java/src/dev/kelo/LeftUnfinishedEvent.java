package dev.kelo;

import org.jetbrains.annotations.NotNull;

/**
 * The vehicle has driven away from a stop that waits to be completed or skipped
 * ("left_unfinished").
 */
public final class LeftUnfinishedEvent extends Event {
  private double distanceM;
  private Stop stop;

  private LeftUnfinishedEvent() {}

  /** Metres from the position to the stop. */
  public double getDistanceM() { return distanceM; }

  public @NotNull Stop getStop() { return stop; }
}
