package kelo;

import java.util.List;

/**
 * One alternative route on offer at the start: a single leg, compared with the first leg of the
 * route being guided (a faster alternative has a negative {@link #getDeltaTimeS()}).
 */
public final class AlternativeSummary {
  private double deltaLengthM;
  private double deltaTimeS;
  private boolean ferry;
  private boolean highway;
  private int index;
  private double lengthM;
  private List<LngLat> shape;
  private double timeS;
  private boolean toll;

  private AlternativeSummary() {}

  public double getDeltaLengthM() { return deltaLengthM; }

  public double getDeltaTimeS() { return deltaTimeS; }

  public boolean hasFerry() { return ferry; }

  public boolean hasHighway() { return highway; }

  /** The value to pass to {@link Controller#chooseAlternative(int)}. */
  public int getIndex() { return index; }

  public double getLengthM() { return lengthM; }

  public List<LngLat> getShape() { return Lists.of(shape); }

  public double getTimeS() { return timeS; }

  public boolean hasToll() { return toll; }
}
