package kelo;

import com.google.gson.annotations.SerializedName;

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
  public String text() { return text; }
}
