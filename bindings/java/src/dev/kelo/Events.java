package dev.kelo;

import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import org.jetbrains.annotations.NotNull;
import org.jetbrains.annotations.Nullable;

/**
 * The events of one command, in the order the engine decided them: act on them in that order. The
 * array's JSON text is kept as it came ({@link #getJson()}); each event gives its own part of it.
 *
 * <p>A command that cannot run answers one {@link ErrorEvent} and changes nothing; nothing is
 * thrown for it.
 */
public final class Events extends JsonList<Event> {
  /** The array's UTF-8 text: a byte a character for nearly all of it (a string may take two). */
  private final byte[] utf8;

  private Events(byte[] utf8, List<Event> events) {
    super(null, events);
    this.utf8 = utf8;
  }

  /** Reads an event array such as a command returns (for example one replayed from a journal). */
  public static @NotNull Events parse(@NotNull String json) {
    if (json == null) throw new IllegalStateException("the library returned no text");
    return parse(json.getBytes(StandardCharsets.UTF_8));
  }

  /** Reads an event array from the library's UTF-8 bytes. */
  static Events parse(byte[] json) {
    if (json == null) throw new IllegalStateException("the library returned no text");
    List<Event> events = new ArrayList<>();
    int[] bounds = Json.bounds(json);
    for (int i = 0; i < bounds.length; i += 2) {
      events.add(Event.read(json, bounds[i], bounds[i + 1]));
    }
    return new Events(json, events);
  }

  /** The array's JSON text exactly as the library returned it (a new string at each call). */
  @Override
  public @NotNull String getJson() { return Json.text(utf8, 0, utf8.length); }

  /** The events of one class, in order. */
  public <T extends Event> @NotNull List<T> ofType(@NotNull Class<T> type) {
    List<T> out = new ArrayList<>();
    for (Event event : this) {
      if (type.isInstance(event)) out.add(type.cast(event));
    }
    return out;
  }

  /** The first event of one class, or null. */
  public <T extends Event> @Nullable T first(@NotNull Class<T> type) {
    for (Event event : this) {
      if (type.isInstance(event)) return type.cast(event);
    }
    return null;
  }

  /** The error event when the command could not run, else null. */
  public @Nullable ErrorEvent getError() { return first(ErrorEvent.class); }
}
