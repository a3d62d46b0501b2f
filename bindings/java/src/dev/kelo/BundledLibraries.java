package dev.kelo;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;

/**
 * The native libraries the jar carries for the platform it was built on, loaded when the shim is
 * not found on java.library.path. (A class of its own, loaded only then: Android, which finds the
 * shim in the app's folder, lacks java.nio.file before API level 26.)
 */
final class BundledLibraries {
  private BundledLibraries() {}

  /** The folder of the jar's libraries for this JVM, e.g. "linux-x86_64". */
  static String platform() {
    String os = System.getProperty("os.name", "").toLowerCase(Locale.ROOT);
    if (os.startsWith("mac") || os.startsWith("darwin")) {
      os = "darwin";
    } else if (os.startsWith("windows")) {
      os = "windows";
    } else {
      os = os.replace(' ', '_');
    }
    String arch = System.getProperty("os.arch", "").toLowerCase(Locale.ROOT);
    if (arch.equals("amd64") || arch.equals("x86_64") || arch.equals("x64")) {
      arch = "x86_64";
    } else if (arch.equals("arm64") || arch.equals("aarch64")) {
      arch = "aarch64";
    }
    return os + "-" + arch;
  }

  static void load(String resources) throws IOException {
    String folder = resources + platform() + "/";
    List<String> names = new ArrayList<>();
    try (InputStream list = BundledLibraries.class.getResourceAsStream(folder + "libraries")) {
      if (list == null) {
        throw new IOException("the jar carries no native libraries for " + platform());
      }
      BufferedReader reader =
          new BufferedReader(new InputStreamReader(list, StandardCharsets.UTF_8));
      for (String line; (line = reader.readLine()) != null; ) {
        if (!line.trim().isEmpty()) names.add(line.trim());
      }
    }
    // A directory of its own (readable by this user only) for each JVM: two processes, or two
    // versions of the jar, never load each other's copy.
    Path dir = Files.createTempDirectory("kelo-jni-");
    try {
      List<Path> files = new ArrayList<>();
      for (String name : names) {
        if (name.contains("/") || name.contains("\\") || name.startsWith(".")) {
          throw new IOException("a native library name that is not a file name: " + name);
        }
        Path file = dir.resolve(name);
        try (InputStream in = BundledLibraries.class.getResourceAsStream(folder + name)) {
          if (in == null) throw new IOException("the jar lacks " + folder + name);
          Files.copy(in, file, StandardCopyOption.REPLACE_EXISTING);
        }
        files.add(file);
      }
      for (Path file : files) System.load(file.toAbsolutePath().toString());
    } finally {
      // Loaded libraries stay mapped; the files are not needed any more.
      try (java.util.stream.Stream<Path> left = Files.list(dir)) {
        left.forEach(file -> file.toFile().delete());
      }
      if (!dir.toFile().delete()) dir.toFile().deleteOnExit();
    }
  }
}
