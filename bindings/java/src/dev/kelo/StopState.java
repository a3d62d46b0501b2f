package dev.kelo;

import com.google.gson.annotations.SerializedName;
import org.jetbrains.annotations.NotNull;

/** Where a stop stands. */
public enum StopState {
  @SerializedName("pending") PENDING("pending"),
  @SerializedName("approaching") APPROACHING("approaching"),
  @SerializedName("awaiting") AWAITING("awaiting"),
  @SerializedName("done") DONE("done"),
  @SerializedName("skipped") SKIPPED("skipped");

  private final String text;

  StopState(String text) { this.text = text; }

  /** The string the library writes and reads for this value. */
  public @NotNull String text() { return text; }
}
