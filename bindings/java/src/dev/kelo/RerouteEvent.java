package dev.kelo;

import org.jetbrains.annotations.Nullable;

/** A new route has replaced the old one ("reroute"). */
public final class RerouteEvent extends Event {
  private RerouteReason reason;

  private RerouteEvent() {}

  public @Nullable RerouteReason getReason() { return reason; }
}
