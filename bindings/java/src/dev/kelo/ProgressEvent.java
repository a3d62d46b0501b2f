package dev.kelo;

import org.jetbrains.annotations.NotNull;

/** Where the vehicle is on the route and what is left ("progress"), after most fixes. */
public final class ProgressEvent extends Event {
  private Progress progress;

  private ProgressEvent() {}

  public @NotNull Progress getProgress() { return progress; }
}
