package dev.kelo;

/** The routing service has become reachable or unreachable ("connection"). */
public final class ConnectionEvent extends Event {
  private boolean online;

  private ConnectionEvent() {}

  public boolean isOnline() { return online; }
}
