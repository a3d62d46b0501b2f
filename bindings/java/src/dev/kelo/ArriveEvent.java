package dev.kelo;

import org.jetbrains.annotations.Nullable;

/** A stop has been reached ("arrive"). */
public final class ArriveEvent extends Event {
  private int leg;
  private Stop stop;

  private ArriveEvent() {}

  /** The index of the leg that ends at the stop. */
  public int getLeg() { return leg; }

  /** The stop reached, or null when the controller has no record of it. */
  public @Nullable Stop getStop() { return stop; }
}
