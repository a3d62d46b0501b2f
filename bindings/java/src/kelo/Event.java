package kelo;

import com.google.gson.JsonElement;
import com.google.gson.JsonObject;
import java.util.HashMap;
import java.util.Map;

/**
 * One event of a command's answer. Each "type" has its class ({@link ProgressEvent}, {@link
 * ArriveEvent}, ...); a type this binding does not know yet reads as {@link OtherEvent}. Every
 * event keeps the JSON text it was read from, for hosts that prefer their own parser or want to
 * log it.
 *
 * <pre>{@code
 * for (Event e : nav.update(t, lng, lat, speed, course, accuracy)) {
 *   if (e instanceof ProgressEvent) show(((ProgressEvent) e).getProgress());
 *   else if (e instanceof AnnouncementEvent) speak(((AnnouncementEvent) e).getAnnouncement());
 * }
 * }</pre>
 */
public abstract class Event {
  private static final Map<String, Class<? extends Event>> TYPES = types();

  private String type;
  private transient String json;
  private transient JsonObject tree;

  Event() {}

  private static Map<String, Class<? extends Event>> types() {
    Map<String, Class<? extends Event>> types = new HashMap<>();
    types.put("state", StateEvent.class);
    types.put("route", RouteEvent.class);
    types.put("progress", ProgressEvent.class);
    types.put("announcement", AnnouncementEvent.class);
    types.put("arrive", ArriveEvent.class);
    types.put("approach", ApproachEvent.class);
    types.put("left_unfinished", LeftUnfinishedEvent.class);
    types.put("reroute", RerouteEvent.class);
    types.put("need_route", NeedRouteEvent.class);
    types.put("faster_route", FasterRouteEvent.class);
    types.put("speeding", SpeedingEvent.class);
    types.put("speeding_ended", SpeedingEndedEvent.class);
    types.put("connection", ConnectionEvent.class);
    types.put("return_to_route", ReturnToRouteEvent.class);
    types.put("alternatives", AlternativesEvent.class);
    types.put("need_match", NeedMatchEvent.class);
    types.put("probe", ProbeEvent.class);
    types.put("report", ReportEvent.class);
    types.put("error", ErrorEvent.class);
    return types;
  }

  /** Reads one event object from its text. */
  static Event read(String text) {
    JsonElement element = Json.parse(text);
    if (!element.isJsonObject()) {
      throw new IllegalStateException(
          "the library answered an event that is not an object: " + text);
    }
    JsonObject tree = element.getAsJsonObject();
    JsonElement type = tree.get("type");
    Class<? extends Event> cls = null;
    if (type != null && type.isJsonPrimitive()) cls = TYPES.get(type.getAsString());
    if (cls == null) cls = OtherEvent.class;
    Event event = Json.read(tree, cls);
    event.json = text;
    event.tree = tree;
    return event;
  }

  /** The event's "type", e.g. "progress". */
  public String getType() { return type; }

  /** The event's JSON text exactly as the library wrote it. */
  public String getJson() { return json; }

  /** The event as a Gson tree (a copy), for fields a newer library adds. */
  public JsonObject getTree() { return tree.deepCopy(); }

  @Override
  public String toString() {
    return json;
  }
}
