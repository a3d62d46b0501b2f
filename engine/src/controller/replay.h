// Replaying a journal: a controller rebuilt from the header line (options and
// carried state) is fed every call line through the same operations the
// exports use, giving the same event texts as the recorded drive.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace kelo {

// The event array text of every call line, in order; or the first fault
// ("line N: ...") when the text is not a journal.
Result<std::vector<std::string>> replay_journal(std::string_view text);

}  // namespace kelo
