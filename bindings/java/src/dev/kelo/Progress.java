package dev.kelo;

import com.google.gson.JsonElement;
import java.util.List;
import org.jetbrains.annotations.NotNull;
import org.jetbrains.annotations.Nullable;

/**
 * Where the vehicle is on the route and what is left: to the next maneuver, to the end of the leg
 * and of the run, the arrival time of every stop ahead and each stop's state. Numbers the library
 * could not write (not finite) read as NaN.
 */
public final class Progress {
  private double alongLegM;
  private boolean calm;
  private boolean estimated;
  private JsonElement lanes;
  private int leg;
  private double legLeftM;
  private double legLeftS;
  private int maneuver;
  private ReturnHint returnToRoute;
  private String roadName;
  private double runLeftM;
  private double runLeftS;
  private JsonElement sign;
  private Snap snapped;
  private Double speedLimitKph;
  private double[] stopEtasS;
  private List<StopStateEntry> stopStates;
  private double toNextManeuverM;

  private Progress() {}

  /** Metres driven along the leg. */
  public double getAlongLegM() { return alongLegM; }

  /** True on a calm stretch (power option "saving"). */
  public boolean isCalm() { return calm; }

  /** True when the position was estimated (no usable fix, e.g. in a tunnel). */
  public boolean isEstimated() { return estimated; }

  /** The next maneuver's "lanes", copied raw from the routing answer, or null. */
  public @Nullable JsonElement getLanes() { return Json.orNull(lanes); }

  /** The index of the leg being driven. */
  public int getLeg() { return leg; }

  public double getLegLeftM() { return legLeftM; }

  public double getLegLeftS() { return legLeftS; }

  /** The index, within the leg, of the maneuver being driven. */
  public int getManeuver() { return maneuver; }

  /** The way back to the route while off it, or null. */
  public @Nullable ReturnHint getReturnToRoute() { return returnToRoute; }

  /** The name of the road at the position, or null. */
  public @Nullable String getRoadName() { return roadName; }

  /** Metres to the end of the run (all legs left). */
  public double getRunLeftM() { return runLeftM; }

  /** Seconds to the end of the run. */
  public double getRunLeftS() { return runLeftS; }

  /** The next maneuver's "sign", copied raw, or null. */
  public @Nullable JsonElement getSign() { return Json.orNull(sign); }

  public @NotNull Snap getSnapped() { return snapped; }

  /** The speed limit in force, km/h, or null. */
  public @Nullable Double getSpeedLimitKph() { return speedLimitKph; }

  /** Seconds from now to the end of the current leg and of every later leg, in order. */
  public @NotNull double[] getStopEtasS() { return Lists.of(stopEtasS); }

  public @NotNull List<StopStateEntry> getStopStates() { return Lists.of(stopStates); }

  public double getToNextManeuverM() { return toNextManeuverM; }
}
