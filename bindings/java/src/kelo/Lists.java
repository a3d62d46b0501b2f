package kelo;

import java.util.Collections;
import java.util.List;

final class Lists {
  private Lists() {}

  /** A read-only view; a list the JSON did not carry is empty. */
  static <T> List<T> of(List<T> list) {
    return list == null ? Collections.<T>emptyList() : Collections.unmodifiableList(list);
  }

  static double[] of(double[] array) { return array == null ? new double[0] : array.clone(); }
}
