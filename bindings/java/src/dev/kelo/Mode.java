package dev.kelo;

import com.google.gson.annotations.SerializedName;
import org.jetbrains.annotations.NotNull;

/** The mode a controller has just entered ("state" events). */
public enum Mode {
  @SerializedName("idle") IDLE("idle"),
  @SerializedName("loading") LOADING("loading"),
  @SerializedName("guiding") GUIDING("guiding"),
  @SerializedName("rerouting") REROUTING("rerouting"),
  @SerializedName("arrived") ARRIVED("arrived"),
  @SerializedName("failed") FAILED("failed"),
  @SerializedName("free_drive") FREE_DRIVE("free_drive");

  private final String text;

  Mode(String text) { this.text = text; }

  /** The string the library writes and reads for this value. */
  public @NotNull String text() { return text; }
}
