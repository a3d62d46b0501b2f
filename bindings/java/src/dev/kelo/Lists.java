package dev.kelo;

import java.util.Collections;
import java.util.List;

final class Lists {
  private Lists() {}

  /** A read-only view; a list the JSON did not carry is empty. */
  static <T> List<T> of(List<T> list) {
    return list == null ? Collections.<T>emptyList() : Collections.unmodifiableList(list);
  }

  static double[] of(double[] array) { return array == null ? new double[0] : array.clone(); }

  /** The number of points of a shape of lng, lat pairs. */
  static int pointCount(double[] shape) { return shape == null ? 0 : shape.length / 2; }

  static LngLat point(double[] shape, int i) {
    if (i < 0 || i >= pointCount(shape)) {
      throw new IndexOutOfBoundsException("shape point " + i + " of " + pointCount(shape));
    }
    return new LngLat(shape[2 * i], shape[2 * i + 1]);
  }
}
