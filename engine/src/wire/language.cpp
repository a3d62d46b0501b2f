#include "wire/language.h"

#include <array>

namespace kelo {

namespace {

// Searched in this order; the primary subtag is the text before the first hyphen.
constexpr std::array<std::string_view, 14> kSupported = {
    "en-US", "zh-CN", "zh-TW",   "de-DE", "es-ES", "fr-FR", "it-IT",
    "nl-NL", "pt-PT", "sr-Latn", "hu-HU", "pl-PL", "sk-SK", "cs-CZ"};

// Whether a piece of the locale, lower-cased, is `lower` (lower-case ASCII).
// Full Unicode lower-casing maps exactly two kinds of characters onto ASCII
// letters: the ASCII capitals and U+212A KELVIN SIGN (to "k"); every other
// non-ASCII character stays non-ASCII and so can never match a tag. Those are
// compared as they are, which decides every comparison the same way. Nothing
// is allocated, so that the choice cannot run out of memory.
bool piece_is(std::string_view piece, std::string_view lower) {
  std::size_t j = 0;
  for (std::size_t i = 0; i < piece.size(); ++i, ++j) {
    char c = piece[i];
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    } else if (piece.compare(i, 3, "\xE2\x84\xAA") == 0) {  // U+212A
      c = 'k';
      i += 2;
    }
    if (j >= lower.size() || lower[j] != c) return false;
  }
  return j == lower.size();
}

// The pieces of a locale, split at every hyphen or underscore (consecutive
// ones give empty pieces; nothing is trimmed).
class Pieces {
 public:
  explicit Pieces(std::string_view locale) : rest_(locale) {}
  // The next piece; false after the last one.
  bool next(std::string_view& piece) {
    if (done_) return false;
    std::size_t end = rest_.find_first_of("-_");
    piece = rest_.substr(0, end);
    if (end == std::string_view::npos) {
      done_ = true;
    } else {
      rest_.remove_prefix(end + 1);
    }
    return true;
  }

 private:
  std::string_view rest_;
  bool done_ = false;
};

}  // namespace

std::string_view language_for(std::string_view locale) {
  Pieces pieces(locale);
  std::string_view first;
  pieces.next(first);  // the empty text gives one empty piece
  if (piece_is(first, "zh")) {
    for (std::string_view p; pieces.next(p);) {
      if (piece_is(p, "tw") || piece_is(p, "hk") || piece_is(p, "mo") || piece_is(p, "hant"))
        return "zh-TW";
    }
    return "zh-CN";
  }
  if (piece_is(first, "sr")) return "sr-Latn";
  for (std::string_view tag : kSupported) {
    if (piece_is(first, tag.substr(0, tag.find('-')))) return tag;
  }
  return "en-US";
}

}  // namespace kelo
