package dev.kelo;

import org.jetbrains.annotations.NotNull;

/** A route has been adopted ("route"): draw it and guide along it. */
public final class RouteEvent extends Event {
  private Route route;

  private RouteEvent() {}

  public @NotNull Route getRoute() { return route; }
}
