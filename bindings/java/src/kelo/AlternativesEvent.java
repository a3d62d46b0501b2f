package kelo;

import java.util.List;

/** Alternative routes on offer ("alternatives"); an empty list withdraws the offer. */
public final class AlternativesEvent extends Event {
  private List<AlternativeSummary> routes;

  private AlternativesEvent() {}

  public List<AlternativeSummary> getRoutes() { return Lists.of(routes); }
}
