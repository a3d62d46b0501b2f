package dev.kelo;

import org.jetbrains.annotations.NotNull;

/**
 * A command that could not run: nothing changed ("error"). The message names the input and the
 * fault, e.g. "start parameters: trailing characters at line 1 column 3".
 */
public final class ErrorEvent extends Event {
  private String message;

  private ErrorEvent() {}

  public @NotNull String getMessage() { return message; }
}
