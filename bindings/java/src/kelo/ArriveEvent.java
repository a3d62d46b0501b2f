package kelo;

/** A stop has been reached ("arrive"). */
public final class ArriveEvent extends Event {
  private int leg;
  private Stop stop;

  private ArriveEvent() {}

  /** The index of the leg that ends at the stop. */
  public int getLeg() { return leg; }

  /** The stop reached, or null when the controller has no record of it. */
  public Stop getStop() { return stop; }
}
