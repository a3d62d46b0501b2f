package dev.kelo;

import com.google.gson.JsonElement;
import java.util.List;
import org.jetbrains.annotations.NotNull;
import org.jetbrains.annotations.Nullable;

/**
 * One maneuver of a leg with its texts: the written instruction and the spoken texts for well
 * ahead ("alert"), just before ("pre"), after ("post") and a short form ("succinct").
 */
public final class Maneuver {
  private Double bearingAfter;
  private int beginShapeIndex;
  private int endShapeIndex;
  private String instruction;
  private JsonElement lanes;
  private double lengthM;
  private JsonElement sign;
  private List<String> streetNames;
  private double timeS;
  private long type;
  private String verbalAlert;
  private String verbalPost;
  private String verbalPre;
  private String verbalSuccinct;

  private Maneuver() {}

  /** Degrees, or null when the answer gave none. */
  public @Nullable Double getBearingAfter() { return bearingAfter; }

  public int getBeginShapeIndex() { return beginShapeIndex; }

  public int getEndShapeIndex() { return endShapeIndex; }

  public @NotNull String getInstruction() { return instruction; }

  /** The routing answer's "lanes" value, copied raw, or null. */
  public @Nullable JsonElement getLanes() { return Json.orNull(lanes); }

  public double getLengthM() { return lengthM; }

  /** The routing answer's "sign" value (exit numbers, directions), copied raw, or null. */
  public @Nullable JsonElement getSign() { return Json.orNull(sign); }

  public @NotNull List<String> getStreetNames() { return Lists.of(streetNames); }

  public double getTimeS() { return timeS; }

  /** The routing service's maneuver type number. */
  public long getType() { return type; }

  /** Or null. */
  public @Nullable String getVerbalAlert() { return verbalAlert; }

  /** Or null. */
  public @Nullable String getVerbalPost() { return verbalPost; }

  /** Or null. */
  public @Nullable String getVerbalPre() { return verbalPre; }

  /** Or null. */
  public @Nullable String getVerbalSuccinct() { return verbalSuccinct; }
}
