package dev.kelo;

/** An event of a type this binding does not know; read it from {@link #getTree()}. */
public final class OtherEvent extends Event {
  private OtherEvent() {}
}
