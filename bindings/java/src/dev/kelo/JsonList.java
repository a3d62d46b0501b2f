package dev.kelo;

import java.util.AbstractList;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import org.jetbrains.annotations.NotNull;

/**
 * A read-only list read from a JSON array the library returned, with the array's text kept as it
 * came: {@link #getJson()}.
 */
public class JsonList<T> extends AbstractList<T> {
  private final String json;
  private final List<T> items;

  JsonList(String json, List<T> items) {
    this.json = json;
    this.items = Collections.unmodifiableList(items);
  }

  static <T> JsonList<T> read(String text, Class<T> type) {
    List<T> items = new ArrayList<>();
    for (String element : Json.elements(Json.requireNonNull(text, "the library's answer"))) {
      items.add(Json.read(Json.parse(element), type));
    }
    return new JsonList<>(text, items);
  }

  /** The JSON text exactly as the library returned it. */
  public @NotNull String getJson() { return json; }

  @Override
  public @NotNull T get(int index) {
    return items.get(index);
  }

  @Override
  public int size() {
    return items.size();
  }

  @Override
  public @NotNull String toString() {
    return getJson();
  }
}
