package dev.kelo;

import java.util.List;
import org.jetbrains.annotations.NotNull;

/** Alternative routes on offer ("alternatives"); an empty list withdraws the offer. */
public final class AlternativesEvent extends Event {
  private List<AlternativeSummary> routes;

  private AlternativesEvent() {}

  public @NotNull List<AlternativeSummary> getRoutes() { return Lists.of(routes); }
}
