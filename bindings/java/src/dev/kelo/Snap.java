package dev.kelo;

import org.jetbrains.annotations.NotNull;

/** A fix matched to the route: the nearest point of the leg and how far the fix was from it. */
public final class Snap {
  private boolean against;
  private double alongM;
  private double bearing;
  private double offM;
  private LngLat point;
  private int seg;

  private Snap() {}

  /** True when the fix travels against the direction of the route. */
  public boolean isAgainst() { return against; }

  /** Metres along the leg. */
  public double getAlongM() { return alongM; }

  /** The bearing of the route at the point, degrees. */
  public double getBearing() { return bearing; }

  /** Metres between the fix and the snapped point. */
  public double getOffM() { return offM; }

  public @NotNull LngLat getPoint() { return point; }

  /** The index of the shape segment. */
  public int getSeg() { return seg; }
}
