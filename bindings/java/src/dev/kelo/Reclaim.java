package dev.kelo;

import java.lang.ref.Cleaner;
import java.lang.ref.Reference;

/**
 * Freeing the native memory of objects dropped without being closed, by a {@link Cleaner}: one
 * daemon thread for the whole process. Android has {@code Cleaner} and {@code
 * Reference.reachabilityFence} only from API level 33; there {@link #AVAILABLE} is false, this
 * class is never loaded, and a dropped controller keeps its memory as before.
 */
final class Reclaim {
  private Reclaim() {}

  static final boolean AVAILABLE = available();

  private static boolean available() {
    try {
      Class.forName("java.lang.ref.Cleaner");
      Reference.class.getMethod("reachabilityFence", Object.class);
      return true;
    } catch (ClassNotFoundException | NoSuchMethodException | LinkageError e) {
      return false;
    }
  }

  private static final class Holder {
    static final Cleaner CLEANER = Cleaner.create();
  }

  /**
   * Runs {@code action} once {@code owner} has become unreachable, unless the returned action
   * (which runs {@code action} at most once in all) ran first.
   */
  static Runnable register(Object owner, Runnable action) {
    return Holder.CLEANER.register(owner, action)::clean;
  }

  /** Keeps {@code owner} reachable up to this point (a native call on its handle has returned). */
  static void fence(Object owner) { Reference.reachabilityFence(owner); }
}
