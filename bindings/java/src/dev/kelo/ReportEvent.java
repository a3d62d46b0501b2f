package dev.kelo;

import org.jetbrains.annotations.NotNull;

/** The drive times left, to pass on ("report"). */
public final class ReportEvent extends Event {
  private ReportBody body;

  private ReportEvent() {}

  public @NotNull ReportBody getBody() { return body; }
}
