#include "model/stop_state.h"

namespace kelo {

std::string_view stop_state_name(StopState s) {
  switch (s) {
    case StopState::Pending:
      return "pending";
    case StopState::Approaching:
      return "approaching";
    case StopState::Awaiting:
      return "awaiting";
    case StopState::Done:
      return "done";
    case StopState::Skipped:
      return "skipped";
  }
  return "pending";
}

}  // namespace kelo
