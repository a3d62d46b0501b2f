package dev.kelo;

import org.jetbrains.annotations.NotNull;
import org.jetbrains.annotations.Nullable;

/** A stop's id with its state (progress events and {@link Controller#stopStates()}). */
public final class StopStateEntry {
  private String id;
  private StopState state;

  private StopStateEntry() {}

  public @NotNull String getId() { return id; }

  public @Nullable StopState getState() { return state; }

  @Override
  public @NotNull String toString() {
    return id + ": " + (state == null ? "?" : state.text());
  }
}
