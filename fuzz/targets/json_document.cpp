// The two JSON readers, the document that answers are read with and the value
// tree of everything else, must agree on every text: both read it or both
// fail with the same fault text, and what they read is the same value (the
// written form tells -0.0 from 0 and the three kinds of numbers apart).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "../check.h"
#include "json/document.h"
#include "json/writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string value_error, doc_error;
  const std::optional<json::Value> v = json::parse(text, &value_error);
  const std::optional<json::Document> d = json::parse_document(text, &doc_error);
  if (v.has_value() != d.has_value()) fuzz::fail("one reader read what the other refused", text);
  if (!v) {
    if (value_error != doc_error) fuzz::fail("the readers fail with different texts", text);
    return 0;
  }
  const json::Value copy = d->root().to_value();
  if (!(copy == *v) || json::to_text(copy) != json::to_text(*v))
    fuzz::fail("the readers read different values", text);
  return 0;
}
