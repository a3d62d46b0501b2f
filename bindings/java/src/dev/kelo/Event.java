package dev.kelo;

import com.google.gson.JsonElement;
import com.google.gson.JsonObject;
import java.util.HashMap;
import java.util.Map;
import java.util.function.Supplier;
import org.jetbrains.annotations.NotNull;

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
  /** The UTF-8 text of the whole array and where this event stands in it. */
  private transient byte[] source;
  private transient int start;
  private transient int end;

  Event() {}

  /**
   * The types whose payload is large or comes with nearly every fix ("progress", "route"): only
   * their type is read at first, the payload when it is asked for ({@link #payload}).
   */
  private static final Map<String, Supplier<Event>> ON_DEMAND = onDemand();

  private static Map<String, Supplier<Event>> onDemand() {
    Map<String, Supplier<Event>> types = new HashMap<>();
    types.put("progress", ProgressEvent::new);
    types.put("route", RouteEvent::new);
    return types;
  }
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

  /**
   * Reads the event object that stands from {@code start} to {@code end} of an event array's UTF-8
   * text into its class. No tree is built and the text is not copied: the event keeps its place in
   * the array's text.
   */
  static Event read(byte[] text, int start, int end) {
    String type = Json.typeAtEnd(text, start, end);
    if (type == null) {
      // Not as the library writes it (an array a host built?): look at the tree.
      JsonElement element = Json.parse(Json.text(text, start, end));
      if (!element.isJsonObject()) {
        throw new IllegalStateException(
            "the library answered an event that is not an object: " + Json.text(text, start, end));
      }
      JsonElement value = element.getAsJsonObject().get("type");
      if (value != null && value.isJsonPrimitive()) type = value.getAsString();
    }
    Supplier<Event> later = type == null ? null : ON_DEMAND.get(type);
    Event event;
    if (later != null) {
      event = later.get();
      event.type = type;
    } else {
      Class<? extends Event> cls = type == null ? null : TYPES.get(type);
      if (cls == null) cls = OtherEvent.class;
      event = Json.read(text, start, end, cls);
      if (event == null) throw new IllegalStateException("the library answered a null event");
    }
    event.source = text;
    event.start = start;
    event.end = end;
    return event;
  }

  /** The whole event read into its class, for the types whose payload is read on demand. */
  final <T extends Event> T payload(Class<T> cls) {
    return Json.read(source, start, end, cls);
  }

  /** The event's "type", e.g. "progress". */
  public @NotNull String getType() { return type == null ? "" : type; }

  /** The event's JSON text exactly as the library wrote it (a new string at each call). */
  public @NotNull String getJson() { return Json.text(source, start, end); }

  /** The event as a Gson tree, built at each call, for fields a newer library adds. */
  public @NotNull JsonObject getTree() { return Json.parse(getJson()).getAsJsonObject(); }

  @Override
  public @NotNull String toString() {
    return getJson();
  }
}
