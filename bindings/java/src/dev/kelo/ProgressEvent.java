package dev.kelo;

import org.jetbrains.annotations.NotNull;

/** Where the vehicle is on the route and what is left ("progress"), after most fixes. */
public final class ProgressEvent extends Event {
  private Progress progress;

  ProgressEvent() {}

  /** Read from the event's text at the first call: an event not looked at costs little. */
  public synchronized @NotNull Progress getProgress() {
    if (progress == null) progress = payload(ProgressEvent.class).progress;
    return progress;
  }
}
