package kelo;

/** A route has been adopted ("route"): draw it and guide along it. */
public final class RouteEvent extends Event {
  private Route route;

  private RouteEvent() {}

  public Route getRoute() { return route; }
}
