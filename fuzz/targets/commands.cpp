// Command sequences over the real routing answers of the test fixtures and the
// synthetic answers (up to a few megabytes each): deep, but slow per input.
#include <cstddef>
#include <cstdint>

#include "../command_run.h"

namespace {

using namespace kelo::fuzz;

struct Answers {
  const Answer& first(std::uint8_t head, FuzzedDataProvider&) {
    return route_answers()[head % route_answers().size()];
  }
  const Answer& pick(FuzzedDataProvider& in) {
    return route_answers()[in.ConsumeIntegralInRange<std::size_t>(0, route_answers().size() - 1)];
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Answers answers;
  CommandRun<Answers>(answers, data, size).go();
  return 0;
}
