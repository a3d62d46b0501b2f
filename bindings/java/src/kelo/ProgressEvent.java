package kelo;

/** Where the vehicle is on the route and what is left ("progress"), after most fixes. */
public final class ProgressEvent extends Event {
  private Progress progress;

  private ProgressEvent() {}

  public Progress getProgress() { return progress; }
}
