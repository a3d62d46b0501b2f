package kelo;

import java.util.List;

/** Speed samples to send to a traffic service ("probe"). */
public final class ProbeEvent extends Event {
  private List<ProbeSample> samples;

  private ProbeEvent() {}

  public List<ProbeSample> getSamples() { return Lists.of(samples); }
}
