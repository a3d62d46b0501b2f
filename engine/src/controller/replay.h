// Replaying a journal: a controller rebuilt from the header line (options and
// carried state) is fed every call line through the same operations the
// exports use, giving the same event texts as the recorded drive.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace kelo {

// Call lines whose events a replay cannot reproduce: they follow a header
// written while a run was under way (the journal switched on during a drive),
// and the header carries the clock, the ids, the last fix and the motion
// state, but not the route, the stops, their states or the rest of the run.
// The stretch ends with the first start or stop, which begins a run afresh
// (its own events are counted in, as it hands over the probes of the run
// that the replay never saw).
struct UnknownRun {
  std::size_t header_line = 0;  // lines counted from 1
  std::string state;            // the header's "state": "guiding", "free_drive"...
  std::size_t first_line = 0;   // of the first call line concerned; 0 when none follows
  std::size_t last_line = 0;
  std::size_t calls = 0;
  bool ended = false;  // a start or stop ends the stretch, on last_line
};

// What a journal replayed to.
struct JournalReplay {
  // The event array text of every call line replayed, in order, and the line
  // (counted from 1) each came from.
  std::vector<std::string> results;
  std::vector<std::size_t> lines;
  std::size_t headers = 0;
  // The first line that could not be replayed ("line N: ..."); the lines
  // after it were not replayed.
  std::optional<std::string> fault;
  // The fault is the last line cut short: the text ends inside it, without
  // its line feed (the app ended while it saved the journal).
  bool cut = false;
  std::vector<UnknownRun> unknown;
};

// Replays every line up to the first one it cannot read.
JournalReplay replay_journal_text(std::string_view text);

// The event array text of every call line, in order; or the first fault
// ("line N: ...") when the text is not a journal or a line cannot be read.
Result<std::vector<std::string>> replay_journal(std::string_view text);

}  // namespace kelo
