package dev.kelo;

import com.google.gson.JsonArray;
import com.google.gson.JsonElement;
import com.google.gson.JsonObject;
import com.google.gson.JsonPrimitive;
import java.util.List;
import org.jetbrains.annotations.NotNull;
import org.jetbrains.annotations.Nullable;

/**
 * One stop: where it is, the host's identity for it and what the host keeps with it. Stops come
 * back in events ("approach", "arrive", the route's stops) and from {@link Controller#stopsLeft()}
 * exactly as they were given; a stop read from an event can be given back unchanged, for example in
 * {@link Controller#setStops(List)}.
 *
 * <pre>{@code
 * Stop depot = Stop.builder("depot", 13.397, 52.529).stopNumber(4).orderIds(1001, 1002).build();
 * }</pre>
 */
public final class Stop {
  private String id;
  private LngLat at;
  private long[] orderIds;
  private Long stopNumber;
  private boolean isEnd;
  private Double approachM;
  private Double arriveM;
  private JsonElement approach;
  private JsonElement extra;
  private StopState state;

  private Stop() {}

  public static @NotNull Builder builder(@NotNull String id, double lng, double lat) {
    return new Builder(id, lng, lat);
  }

  /** The host's identity of the stop; the stop commands name stops by it. */
  public @NotNull String getId() { return id; }

  public @NotNull LngLat getAt() { return at; }

  /** The host's order numbers served at the stop, copied into reports. */
  public @NotNull long[] getOrderIds() { return orderIds == null ? new long[0] : orderIds.clone(); }

  /** The host's number of the stop, or null. */
  public @Nullable Long getStopNumber() { return stopNumber; }

  public boolean isEnd() { return isEnd; }

  /** This stop's own approach distance in metres, or null for the option "approach_m". */
  public @Nullable Double getApproachM() { return approachM; }

  /** This stop's own arrival radius in metres, or null for the option "arrive_m". */
  public @Nullable Double getArriveM() { return arriveM; }

  /** The "approach" value given with the stop (any JSON), or null. */
  public @Nullable JsonElement getApproach() { return Json.orNull(approach); }

  /** The "extra" object given with the stop; empty when none was. */
  public @NotNull JsonObject getExtra() {
    JsonObject object = Json.objectOrNull(extra);
    return object == null ? new JsonObject() : object.deepCopy();
  }

  /** The stop's state in the results of {@link Controller#stopsLeft()}; null in events. */
  public @Nullable StopState getState() { return state; }

  /** The stop as the library reads it (its state, which is not an input, is left out). */
  public @NotNull JsonObject toJson() {
    JsonObject json = new JsonObject();
    json.addProperty("id", id);
    json.add("at", at.toJson());
    JsonArray orders = new JsonArray();
    if (orderIds != null)
      for (long order : orderIds) orders.add(order);
    json.add("order_ids", orders);
    if (stopNumber != null) json.addProperty("stop_number", stopNumber);
    json.addProperty("is_end", isEnd);
    if (approachM != null) json.addProperty("approach_m", approachM);
    if (arriveM != null) json.addProperty("arrive_m", arriveM);
    if (getApproach() != null) json.add("approach", approach.deepCopy());
    JsonObject extraObject = Json.objectOrNull(extra);
    if (extraObject != null && extraObject.size() > 0) json.add("extra", extraObject.deepCopy());
    return json;
  }

  @Override
  public @NotNull String toString() {
    return Json.write(toJson());
  }

  /** Builds a stop; only the id and the position are needed. */
  public static final class Builder {
    private final Stop stop = new Stop();

    private Builder(String id, double lng, double lat) {
      stop.id = Json.requireNonNull(id, "the stop id");
      stop.at = new LngLat(Json.finite(lng, "lng"), Json.finite(lat, "lat"));
    }

    public @NotNull Builder orderIds(@NotNull long... ids) {
      stop.orderIds = ids.clone();
      return this;
    }

    public @NotNull Builder stopNumber(long number) {
      stop.stopNumber = number;
      return this;
    }

    /** Marks the stop as the end of the run (kept with the stop and written back with it). */
    public @NotNull Builder end(boolean isEnd) {
      stop.isEnd = isEnd;
      return this;
    }

    /** The distance at which "approach" is given for this stop, instead of the option's. */
    public @NotNull Builder approachM(double metres) {
      stop.approachM = Json.finite(metres, "approach_m");
      return this;
    }

    /** The arrival radius of this stop, instead of the option's. */
    public @NotNull Builder arriveM(double metres) {
      stop.arriveM = Json.finite(metres, "arrive_m");
      return this;
    }

    /**
     * A second point of the stop, such as an entrance: arrival and leaving are measured to the
     * nearer of the two. {@code walkM} widens the distance within which the vehicle still counts
     * as at the stop. Written into the stop's "approach" object.
     */
    public @NotNull Builder portal(double lng, double lat, double walkM) {
      JsonObject approach = new JsonObject();
      approach.add("portal", new LngLat(lng, lat).toJson());
      approach.addProperty("walk_m", Json.finite(walkM, "walk_m"));
      stop.approach = approach;
      return this;
    }

    /** The "approach" value, any JSON, kept with the stop and written back with it. */
    public @NotNull Builder approach(@Nullable JsonElement value) {
      stop.approach = value == null ? null : value.deepCopy();
      return this;
    }

    /** One key of the stop's "extra" object, kept with the stop and written back with it. */
    public @NotNull Builder extra(@NotNull String key, @Nullable JsonElement value) {
      JsonObject object = Json.objectOrNull(stop.extra);
      if (object == null) stop.extra = object = new JsonObject();
      object.add(Json.requireNonNull(key, "the key"), value == null ? null : value.deepCopy());
      return this;
    }

    public @NotNull Builder extra(@NotNull String key, @Nullable String value) {
      return extra(key, value == null ? null : new JsonPrimitive(value));
    }

    public @NotNull Builder extra(@NotNull String key, @Nullable Number value) {
      if (value != null) Json.finite(value.doubleValue(), key);
      return extra(key, value == null ? null : new JsonPrimitive(value));
    }

    public @NotNull Builder extra(@NotNull String key, boolean value) {
      return extra(key, new JsonPrimitive(value));
    }

    public @NotNull Stop build() {
      Stop copy = new Stop();
      copy.id = stop.id;
      copy.at = stop.at;
      copy.orderIds = stop.orderIds == null ? null : stop.orderIds.clone();
      copy.stopNumber = stop.stopNumber;
      copy.isEnd = stop.isEnd;
      copy.approachM = stop.approachM;
      copy.arriveM = stop.arriveM;
      copy.approach = stop.approach == null ? null : stop.approach.deepCopy();
      copy.extra = stop.extra == null ? null : stop.extra.deepCopy();
      return copy;
    }
  }
}
