package dev.kelo;

import com.google.gson.annotations.SerializedName;
import org.jetbrains.annotations.NotNull;

/** What a "need_route" request is for. */
public enum RoutePurpose {
  @SerializedName("start") START("start"),
  @SerializedName("reroute") REROUTE("reroute"),
  @SerializedName("traffic_check") TRAFFIC_CHECK("traffic_check");

  private final String text;

  RoutePurpose(String text) { this.text = text; }

  /** The string the library writes and reads for this value. */
  public @NotNull String text() { return text; }
}
