package kelo;

import com.google.gson.JsonElement;
import java.util.List;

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
  public Double getBearingAfter() { return bearingAfter; }

  public int getBeginShapeIndex() { return beginShapeIndex; }

  public int getEndShapeIndex() { return endShapeIndex; }

  public String getInstruction() { return instruction; }

  /** The routing answer's "lanes" value, copied raw, or null. */
  public JsonElement getLanes() { return Json.orNull(lanes); }

  public double getLengthM() { return lengthM; }

  /** The routing answer's "sign" value (exit numbers, directions), copied raw, or null. */
  public JsonElement getSign() { return Json.orNull(sign); }

  public List<String> getStreetNames() { return Lists.of(streetNames); }

  public double getTimeS() { return timeS; }

  /** The routing service's maneuver type number. */
  public long getType() { return type; }

  /** Or null. */
  public String getVerbalAlert() { return verbalAlert; }

  /** Or null. */
  public String getVerbalPost() { return verbalPost; }

  /** Or null. */
  public String getVerbalPre() { return verbalPre; }

  /** Or null. */
  public String getVerbalSuccinct() { return verbalSuccinct; }
}
