package dev.kelo;

import com.google.gson.JsonObject;
import org.jetbrains.annotations.NotNull;

/**
 * Free drive asks for map matching ("need_match"): send the body (the recent trace) to your
 * map-matching service and hand its answer back with {@link Controller#matchAnswer(long, String)}
 * and this event's id, or report {@link Controller#matchFailed(long)}.
 */
public final class NeedMatchEvent extends Event {
  private JsonObject body;
  private long id;

  private NeedMatchEvent() {}

  /** The request body; its {@code toString()} is the JSON text to send. */
  public @NotNull JsonObject getBody() { return body.deepCopy(); }

  public long getId() { return id; }
}
