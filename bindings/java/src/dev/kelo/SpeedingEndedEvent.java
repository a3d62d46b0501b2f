package dev.kelo;

/** The speeding stretch has ended ("speeding_ended"). */
public final class SpeedingEndedEvent extends Event {
  private SpeedingEndedEvent() {}
}
