package dev.kelo;

import com.google.gson.annotations.SerializedName;
import org.jetbrains.annotations.NotNull;

/**
 * When an announcement is spoken: well ahead of the maneuver ("alert"), just before it ("pre") or
 * after it, on a long stretch ("post").
 */
public enum AnnouncementKind {
  @SerializedName("alert") ALERT("alert"),
  @SerializedName("pre") PRE("pre"),
  @SerializedName("post") POST("post");

  private final String text;

  AnnouncementKind(String text) { this.text = text; }

  /** The string the library writes and reads for this value. */
  public @NotNull String text() { return text; }
}
