package kelo;

/**
 * The native methods of libkelo_jni.so, one per export of kelo.h. Texts pass as Java strings; the
 * native side converts them to and from real UTF-8 and frees every returned text. A null result
 * never comes back for a command (the library always answers with an array).
 */
final class Native {
  /**
   * Set this system property to the absolute path of libkelo_jni.so to load it from there; without
   * it the library is looked up by name ({@code System.loadLibrary("kelo_jni")}), which on Android
   * finds it in the app's native library folder for the device's ABI.
   */
  static final String LIBRARY_PROPERTY = "kelo.jni.library";

  static {
    String path = System.getProperty(LIBRARY_PROPERTY);
    if (path != null && !path.isEmpty()) {
      System.load(path);
    } else {
      System.loadLibrary("kelo_jni");
    }
  }

  private Native() {}

  static native String version();

  static native String languageFor(String locale);

  static native String routeParse(String answer);

  /** 0 when the options do not decode (or hold a lone surrogate or NUL). */
  static native long create(String options);

  static native void free(long handle);

  static native String start(long handle, String params);

  static native String startFreeDrive(long handle, String params);

  static native String stop(long handle);

  static native String update(long handle, long timeMs, double lng, double lat, double speed,
      double course, double accuracy);

  static native String tick(long handle, long timeMs);

  static native String motion(long handle, long timeMs, double yawRate, double accX, double accY);

  static native String routeAnswer(long handle, long id, String answer);

  static native String routeFailed(long handle, long id);

  static native String matchAnswer(long handle, long id, String answer);

  static native String matchFailed(long handle, long id);

  static native String setStops(long handle, String stops);

  static native String setAvoid(long handle, String avoid);

  static native String skipStop(long handle, String stopId);

  static native String completeStop(long handle, String stopId);

  static native String completeStops(long handle, String stopIds);

  static native String reopenStop(long handle, String stopId);

  static native String acceptFaster(long handle);

  static native String chooseAlternative(long handle, int index);

  static native String reportsOff(long handle);

  static native void journal(long handle, boolean on);

  static native String journalTake(long handle);

  static native String stopStates(long handle);

  static native String stopsLeft(long handle);
}
