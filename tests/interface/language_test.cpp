#include <gtest/gtest.h>

#include "kelo.h"
#include "support.h"

namespace kelo {
namespace {

TEST(LanguageFor, ChoosesANarrativeLanguageForALocale) {
  struct Case {
    const char* locale;
    const char* tag;
  } cases[] = {
      {nullptr, "en-US"},
      {"", "en-US"},
      {"xx", "en-US"},
      {"EN_us", "en-US"},
      {"en", "en-US"},
      {"en-GB", "en-US"},
      {"De-de", "de-DE"},
      {"de_AT", "de-DE"},
      {"zh", "zh-CN"},
      {"zh-CN", "zh-CN"},
      {"zh-Hans-CN", "zh-CN"},
      {"ZH_sg", "zh-CN"},
      {"zh-TW", "zh-TW"},
      {"zh-Hant", "zh-TW"},
      {"zh_HK", "zh-TW"},
      {"zh-Hant-CN", "zh-TW"},
      {"zh-MO", "zh-TW"},
      {"zh--hk", "zh-TW"},  // empty pieces are pieces too
      {"sr", "sr-Latn"},
      {"sr-Cyrl-RS", "sr-Latn"},
      {"sr_Latn", "sr-Latn"},
      {"pt_BR", "pt-PT"},
      {"es", "es-ES"},
      {"fr-CA", "fr-FR"},
      {"it", "it-IT"},
      {"nl_BE", "nl-NL"},
      {"HU", "hu-HU"},
      {"pl", "pl-PL"},
      {"cs-CZ", "cs-CZ"},
      {" de", "en-US"},  // nothing is trimmed
      {"de ", "en-US"},
      {"-de", "en-US"},  // the first piece is empty
      {"deu", "en-US"},
      {"de\xff", "en-US"},                    // not UTF-8: taken as empty
      {"s\xE2\x84\xAA", "sk-SK"},             // KELVIN SIGN lower-cases to k
      {"\xC4\xB0T", "en-US"},                 // capital I with dot lower-cases to i and a dot
      {"\xEF\xBC\xA4\xEF\xBC\xA5", "en-US"},  // full-width DE stays full-width
  };
  for (const Case& c : cases) {
    EXPECT_EQ(test::take(kelo_language_for(c.locale)), c.tag) << (c.locale ? c.locale : "(null)");
  }
}

TEST(LanguageFor, EveryCallReturnsItsOwnString) {
  char* a = kelo_language_for("de");
  char* b = kelo_language_for("de");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_STREQ(a, b);
  kelo_free_string(a);
  kelo_free_string(b);
}

}  // namespace
}  // namespace kelo
