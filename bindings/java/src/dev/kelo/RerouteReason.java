package dev.kelo;

import com.google.gson.annotations.SerializedName;
import org.jetbrains.annotations.NotNull;

/** Why a new route is asked for or was taken. */
public enum RerouteReason {
  @SerializedName("off_route") OFF_ROUTE("off_route"),
  @SerializedName("stops_changed") STOPS_CHANGED("stops_changed"),
  @SerializedName("traffic") TRAFFIC("traffic"),
  @SerializedName("alternative") ALTERNATIVE("alternative"),
  @SerializedName("options_changed") OPTIONS_CHANGED("options_changed");

  private final String text;

  RerouteReason(String text) { this.text = text; }

  /** The string the library writes and reads for this value. */
  public @NotNull String text() { return text; }
}
