// The three readers of JSON text, the value tree, the document that answers
// are read with and the skipping of values, must agree on every text: all
// read it or all fail with the same fault text, and what the first two read
// is the same value (the written form tells -0.0 from 0 and the three kinds of
// numbers apart). What was read, written again, reads back to the same value:
// shortest round-trip digits and correctly rounded reading belong together.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "../check.h"
#include "json/document.h"
#include "json/reader.h"
#include "json/writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string value_error, doc_error;
  const std::optional<json::Value> v = json::parse(text, &value_error);
  const std::optional<json::Document> d = json::parse_document(text, &doc_error);
  json::Reader skip(text);
  const bool skipped = skip.ignore_value() && skip.end();
  if (v.has_value() != d.has_value()) fuzz::fail("one reader read what the other refused", text);
  if (v.has_value() != skipped) fuzz::fail("skipping disagrees with reading", text);
  if (!v) {
    if (value_error != doc_error) fuzz::fail("the readers fail with different texts", text);
    if (value_error != skip.error_text()) fuzz::fail("skipping fails with another text", text);
    return 0;
  }
  const std::string written = json::to_text(*v);
  const json::Value copy = d->root().to_value();
  if (!(copy == *v) || json::to_text(copy) != written)
    fuzz::fail("the readers read different values", text);
  const std::optional<json::Value> again = json::parse(written);
  if (!again || !(*again == *v) || json::to_text(*again) != written)
    fuzz::fail("what was written does not read back", text);
  return 0;
}
