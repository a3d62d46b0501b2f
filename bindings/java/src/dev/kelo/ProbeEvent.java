package dev.kelo;

import java.util.List;
import org.jetbrains.annotations.NotNull;

/** Speed samples to send to a traffic service ("probe"). */
public final class ProbeEvent extends Event {
  private List<ProbeSample> samples;

  private ProbeEvent() {}

  public @NotNull List<ProbeSample> getSamples() { return Lists.of(samples); }
}
