package dev.kelo;

import com.google.gson.annotations.SerializedName;
import org.jetbrains.annotations.NotNull;

/**
 * The words of an avoid list the routing requests carry (any other word is dropped by the
 * library).
 */
public enum Avoid {
  @SerializedName("tolls") TOLLS("tolls"),
  @SerializedName("highways") HIGHWAYS("highways"),
  @SerializedName("ferries") FERRIES("ferries"),
  @SerializedName("unpaved") UNPAVED("unpaved");

  private final String text;

  Avoid(String text) { this.text = text; }

  /** The string the library writes and reads for this value. */
  public @NotNull String text() { return text; }
}
