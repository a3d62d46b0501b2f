package dev.kelo;

import org.jetbrains.annotations.NotNull;

/** A route has been adopted ("route"): draw it and guide along it. */
public final class RouteEvent extends Event {
  private Route route;

  RouteEvent() {}

  /** Read from the event's text at the first call: an event not looked at costs little. */
  public synchronized @NotNull Route getRoute() {
    if (route == null) route = payload(RouteEvent.class).route;
    return route;
  }
}
