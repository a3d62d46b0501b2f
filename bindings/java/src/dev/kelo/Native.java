package dev.kelo;

import java.nio.charset.StandardCharsets;

/**
 * The native methods of libkelo_jni.so, one per export of kelo.h. Texts pass in as Java strings,
 * which the native side converts to real UTF-8; the library's texts come back as their UTF-8
 * bytes ({@link #text(byte[])} decodes them), every returned text freed on the native side. A null
 * result never comes back for a command (the library always answers with an array).
 *
 * <p>Loading, on the first use: the path in the system property {@value #LIBRARY_PROPERTY} if set;
 * else the shim by name ({@code System.loadLibrary("kelo_jni")}: java.library.path, or on Android
 * the app's native library folder for the device's ABI); else the copies the jar carries for this
 * platform under {@code dev/kelo/native/<os>-<arch>/}, extracted into a temporary directory of
 * their own (the engine first, so that the shim finds it loaded) and deleted again once loaded.
 */
final class Native {
  /** The absolute path of libkelo_jni.so to load instead of looking it up. */
  static final String LIBRARY_PROPERTY = "kelo.jni.library";

  static final String RESOURCES = "/dev/kelo/native/";

  static {
    String path = System.getProperty(LIBRARY_PROPERTY);
    if (path != null && !path.isEmpty()) {
      System.load(path);
    } else {
      try {
        System.loadLibrary("kelo_jni");
      } catch (UnsatisfiedLinkError notOnPath) {
        try {
          BundledLibraries.load(RESOURCES);
        } catch (java.io.IOException | RuntimeException | UnsatisfiedLinkError bundled) {
          notOnPath.addSuppressed(bundled);
          throw notOnPath;
        }
      }
    }
  }

  private Native() {}

  /**
   * A text of the library from its UTF-8 bytes. The library writes valid UTF-8 only; Java's decoder
   * copies ASCII, nearly all of it, straight into a one-byte-a-character string.
   */
  static String text(byte[] utf8) {
    return utf8 == null ? null : new String(utf8, StandardCharsets.UTF_8);
  }

  /**
   * A text the library must answer with: it answers none (NULL) only when it has no memory left for
   * it, which reaches the caller as the JVM's own kind of that failure.
   */
  static String required(byte[] utf8) {
    if (utf8 == null) throw new OutOfMemoryError("kelo: no memory left for the library's answer");
    return new String(utf8, StandardCharsets.UTF_8);
  }

  static native byte[] version();

  static native byte[] languageFor(String locale);

  static native byte[] routeParse(String answer);

  /** 0 when the options do not decode (or hold a lone surrogate or NUL). */
  static native long create(String options);

  static native void free(long handle);

  static native byte[] start(long handle, String params);

  static native byte[] startFreeDrive(long handle, String params);

  static native byte[] stop(long handle);

  static native byte[] update(long handle, long timeMs, double lng, double lat, double speed,
      double course, double accuracy);

  static native byte[] tick(long handle, long timeMs);

  static native byte[] motion(long handle, long timeMs, double yawRate, double accX, double accY);

  static native byte[] routeAnswer(long handle, long id, String answer);

  static native byte[] routeFailed(long handle, long id);

  static native byte[] matchAnswer(long handle, long id, String answer);

  static native byte[] matchFailed(long handle, long id);

  static native byte[] setStops(long handle, String stops);

  static native byte[] setAvoid(long handle, String avoid);

  static native byte[] skipStop(long handle, String stopId);

  static native byte[] completeStop(long handle, String stopId);

  static native byte[] completeStops(long handle, String stopIds);

  static native byte[] reopenStop(long handle, String stopId);

  static native byte[] acceptFaster(long handle);

  static native byte[] chooseAlternative(long handle, int index);

  static native byte[] reportsOff(long handle);

  static native void journal(long handle, boolean on);

  static native byte[] journalTake(long handle);

  static native byte[] stopStates(long handle);

  static native byte[] stopsLeft(long handle);
}
