package dev.kelo;

import com.google.gson.JsonObject;
import org.jetbrains.annotations.NotNull;
import org.jetbrains.annotations.Nullable;

/**
 * The engine asks for a route ("need_route"). Send the body that suits your routing service and
 * hand its answer back with {@link Controller#routeAnswer(long, String)} and this event's id, or
 * report {@link Controller#routeFailed(long)}:
 *
 * <ul>
 *   <li>{@link #getSuperrouteBody()}: a plain route request (positions, language, units,
 *       alternatives, avoid words);
 *   <li>{@link #getOpenBody()}: the same with stop ids, costing, traffic and the session of the
 *       previous answer;
 *   <li>{@link #getSpathBody()}: a list of locations with costing options.
 * </ul>
 *
 * Each body's {@code toString()} is its JSON text.
 */
public final class NeedRouteEvent extends Event {
  private long id;
  private JsonObject openBody;
  private RoutePurpose purpose;
  private RerouteReason reason;
  private RouteRequest request;
  private JsonObject spathBody;
  private JsonObject superrouteBody;

  private NeedRouteEvent() {}

  /** The request id to answer with. */
  public long getId() { return id; }

  public @NotNull JsonObject getOpenBody() { return openBody.deepCopy(); }

  public @Nullable RoutePurpose getPurpose() { return purpose; }

  /** Why a reroute is asked for; null unless the purpose is {@link RoutePurpose#REROUTE}. */
  public @Nullable RerouteReason getReason() { return reason; }

  public @NotNull RouteRequest getRequest() { return request; }

  public @NotNull JsonObject getSpathBody() { return spathBody.deepCopy(); }

  public @NotNull JsonObject getSuperrouteBody() { return superrouteBody.deepCopy(); }
}
