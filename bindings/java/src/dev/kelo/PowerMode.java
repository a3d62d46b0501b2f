package dev.kelo;

import com.google.gson.annotations.SerializedName;
import org.jetbrains.annotations.NotNull;

/**
 * The "power" option. With "saving" the progress carries "calm" on long, steady, fast stretches
 * far from the next maneuver, when a host may update its screen and positions less often.
 */
public enum PowerMode {
  @SerializedName("full") FULL("full"),
  @SerializedName("saving") SAVING("saving");

  private final String text;

  PowerMode(String text) { this.text = text; }

  /** The string the library writes and reads for this value. */
  public @NotNull String text() { return text; }
}
