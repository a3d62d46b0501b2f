package kelo;

/** A new route has replaced the old one ("reroute"). */
public final class RerouteEvent extends Event {
  private RerouteReason reason;

  private RerouteEvent() {}

  public RerouteReason getReason() { return reason; }
}
