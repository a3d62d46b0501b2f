package kelo;

/**
 * A command that could not run: nothing changed ("error"). The message names the input and the
 * fault, e.g. "start parameters: trailing characters at line 1 column 3".
 */
public final class ErrorEvent extends Event {
  private String message;

  private ErrorEvent() {}

  public String getMessage() { return message; }
}
