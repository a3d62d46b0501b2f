package dev.kelo;

import com.google.gson.JsonElement;
import com.google.gson.JsonObject;
import java.util.List;
import org.jetbrains.annotations.NotNull;
import org.jetbrains.annotations.Nullable;

/**
 * The body of a "report": the drive time and distance left and, per remaining stop, the drive time
 * to it, ready to pass on to whoever waits for the vehicle. The numbers are whole seconds and
 * metres.
 */
public final class ReportBody {
  private boolean estimated;
  private long runLeftM;
  private long runLeftS;
  private List<StopEntry> stops;
  private long timeMs;
  private JsonElement traffic;

  private ReportBody() {}

  public boolean isEstimated() { return estimated; }

  public long getRunLeftM() { return runLeftM; }

  public long getRunLeftS() { return runLeftS; }

  public @NotNull List<StopEntry> getStops() { return Lists.of(stops); }

  /** The controller's time of the report, milliseconds of the host's clock. */
  public long getTimeMs() { return timeMs; }

  /** The guided route's "traffic" object, or null. */
  public @Nullable JsonObject getTraffic() { return Json.objectOrNull(traffic); }

  /** One stop still to serve. */
  public static final class StopEntry {
    private long driveS;
    private long[] orderIds;
    private StopState state;
    private Long stopNumber;

    private StopEntry() {}

    /** Seconds of driving from now to the stop. */
    public long getDriveS() { return driveS; }

    public @NotNull long[] getOrderIds() {
      return orderIds == null ? new long[0] : orderIds.clone();
    }

    public @Nullable StopState getState() { return state; }

    /** Or null. */
    public @Nullable Long getStopNumber() { return stopNumber; }
  }
}
