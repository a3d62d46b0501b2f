package dev.kelo;

import org.jetbrains.annotations.NotNull;

/** A text to speak now ("announcement"). */
public final class AnnouncementEvent extends Event {
  private Announcement announcement;

  private AnnouncementEvent() {}

  public @NotNull Announcement getAnnouncement() { return announcement; }
}
