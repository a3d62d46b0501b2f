package kelo;

import java.util.ArrayList;
import java.util.List;

/**
 * The events of one command, in the order the engine decided them: act on them in that order. The
 * array's JSON text is kept as it came ({@link #getJson()}), and each event keeps its own.
 *
 * <p>A command that cannot run answers one {@link ErrorEvent} and changes nothing; nothing is
 * thrown for it.
 */
public final class Events extends JsonList<Event> {
  private Events(String json, List<Event> events) { super(json, events); }

  /** Reads an event array such as a command returns (for example one replayed from a journal). */
  public static Events parse(String json) {
    if (json == null) throw new IllegalStateException("the library returned no text");
    List<Event> events = new ArrayList<>();
    for (String element : Json.elements(json)) events.add(Event.read(element));
    return new Events(json, events);
  }

  /** The events of one class, in order. */
  public <T extends Event> List<T> ofType(Class<T> type) {
    List<T> out = new ArrayList<>();
    for (Event event : this) {
      if (type.isInstance(event)) out.add(type.cast(event));
    }
    return out;
  }

  /** The first event of one class, or null. */
  public <T extends Event> T first(Class<T> type) {
    for (Event event : this) {
      if (type.isInstance(event)) return type.cast(event);
    }
    return null;
  }

  /** The error event when the command could not run, else null. */
  public ErrorEvent getError() { return first(ErrorEvent.class); }
}
