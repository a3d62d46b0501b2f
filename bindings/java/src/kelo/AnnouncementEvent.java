package kelo;

/** A text to speak now ("announcement"). */
public final class AnnouncementEvent extends Event {
  private Announcement announcement;

  private AnnouncementEvent() {}

  public Announcement getAnnouncement() { return announcement; }
}
