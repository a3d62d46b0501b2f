package kelo;

/** A stop's id with its state (progress events and {@link Controller#stopStates()}). */
public final class StopStateEntry {
  private String id;
  private StopState state;

  private StopStateEntry() {}

  public String getId() { return id; }

  public StopState getState() { return state; }

  @Override
  public String toString() {
    return id + ": " + (state == null ? "?" : state.text());
  }
}
