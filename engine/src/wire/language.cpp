#include "wire/language.h"

#include <array>
#include <string>
#include <vector>

namespace kelo {

namespace {

// Searched in this order; the primary subtag is the text before the first hyphen.
constexpr std::array<std::string_view, 14> kSupported = {
    "en-US", "zh-CN", "zh-TW",   "de-DE", "es-ES", "fr-FR", "it-IT",
    "nl-NL", "pt-PT", "sr-Latn", "hu-HU", "pl-PL", "sk-SK", "cs-CZ"};

// Lower-cases a piece for comparison with the (ASCII) tags. Full Unicode
// lower-casing maps exactly two kinds of characters onto ASCII letters: the
// ASCII capitals and U+212A KELVIN SIGN (to "k"); every other non-ASCII
// character stays non-ASCII and so can never match a tag. Those are kept as
// they are, which decides every comparison the same way.
std::string lower_piece(std::string_view piece) {
  std::string out;
  out.reserve(piece.size());
  for (std::size_t i = 0; i < piece.size(); ++i) {
    char c = piece[i];
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (piece.compare(i, 3, "\xE2\x84\xAA") == 0) {  // U+212A
      out.push_back('k');
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::string_view language_for(std::string_view locale) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= locale.size(); ++i) {
    if (i == locale.size() || locale[i] == '-' || locale[i] == '_') {
      pieces.push_back(lower_piece(locale.substr(start, i - start)));
      start = i + 1;
    }
  }
  const std::string& first = pieces.front();
  if (first == "zh") {
    for (std::size_t i = 1; i < pieces.size(); ++i) {
      const std::string& p = pieces[i];
      if (p == "tw" || p == "hk" || p == "mo" || p == "hant") return "zh-TW";
    }
    return "zh-CN";
  }
  if (first == "sr") return "sr-Latn";
  for (std::string_view tag : kSupported) {
    if (tag.substr(0, tag.find('-')) == first) return tag;
  }
  return "en-US";
}

}  // namespace kelo
