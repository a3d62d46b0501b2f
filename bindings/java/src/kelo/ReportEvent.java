package kelo;

/** The drive times left, to pass on ("report"). */
public final class ReportEvent extends Event {
  private ReportBody body;

  private ReportEvent() {}

  public ReportBody getBody() { return body; }
}
