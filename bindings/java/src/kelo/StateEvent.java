package kelo;

/** The controller has entered a mode ("state"). */
public final class StateEvent extends Event {
  private Mode state;

  private StateEvent() {}

  /** The mode just entered. */
  public Mode getState() { return state; }
}
