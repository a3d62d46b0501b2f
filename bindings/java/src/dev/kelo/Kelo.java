package dev.kelo;

import org.jetbrains.annotations.NotNull;
import org.jetbrains.annotations.Nullable;

/** The functions that need no controller. They may be called from any thread. */
public final class Kelo {
  private Kelo() {}

  /** The library version, e.g. "0.2.10". */
  public static @NotNull String version() { return Native.text(Native.version()); }

  /**
   * The narrative language tag for a device locale: "de_AT" gives "de-DE", "zh-Hant-HK" gives
   * "zh-TW"; null (or a text that is not valid Unicode) gives "en-US". Use it as the "language" of
   * the start parameters, e.g. {@code Kelo.languageFor(Locale.getDefault().toLanguageTag())}.
   */
  public static @NotNull String languageFor(@Nullable String locale) {
    return Native.text(Native.languageFor(locale));
  }

  /** Reads a routing answer without a controller: the route, or why it cannot be used. */
  public static @NotNull ParsedRoute routeParse(@Nullable String answer) {
    return ParsedRoute.read(Native.text(Native.routeParse(answer)));
  }
}
