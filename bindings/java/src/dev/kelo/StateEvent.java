package dev.kelo;

import org.jetbrains.annotations.Nullable;

/** The controller has entered a mode ("state"). */
public final class StateEvent extends Event {
  private Mode state;

  private StateEvent() {}

  /** The mode just entered. */
  public @Nullable Mode getState() { return state; }
}
