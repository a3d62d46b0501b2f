package dev.kelo;

import org.jetbrains.annotations.NotNull;
import org.jetbrains.annotations.Nullable;

/** A text to speak now, with the leg and maneuver it belongs to. */
public final class Announcement {
  private AnnouncementKind kind;
  private int leg;
  private int maneuver;
  private String text;

  private Announcement() {}

  public @Nullable AnnouncementKind getKind() { return kind; }

  public int getLeg() { return leg; }

  public int getManeuver() { return maneuver; }

  public @NotNull String getText() { return text; }
}
