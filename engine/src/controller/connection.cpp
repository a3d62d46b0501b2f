#include "controller/connection.h"

#include <algorithm>

#include "core/time_math.h"

namespace kelo {

namespace {
// Retry delays in seconds, by the number of failures in a row (capped).
constexpr std::int64_t kBackoffS[] = {5, 10, 20, 40, 60};
// Failures in a row are counted up to this many (the delay stops growing long before).
constexpr std::uint64_t kMaxFailures = 1000;
}  // namespace

std::int64_t backoff_ms(std::uint64_t failures) {
  return 1000 * kBackoffS[std::min<std::uint64_t>(failures, 4)];
}

void Connection::close(std::uint64_t id) {
  if (pending_ && pending_->id == id) pending_.reset();
}

void Connection::answered(Events& out) {
  retry_ = Retry{};
  if (!online_) {
    online_ = true;
    out.push_back(ev::Connection{true});
  }
}

void Connection::failed(RetryKind kind, std::optional<std::int64_t> now, Events& out) {
  std::uint64_t failures = (online_ || retry_.state == RetryState::None)
                               ? 0
                               : std::min<std::uint64_t>(retry_.failures, kMaxFailures) + 1;
  if (online_) {
    online_ = false;
    out.push_back(ev::Connection{false});
  }
  if (now) {
    retry_.state = RetryState::Timed;
    retry_.at_ms = sat_add(*now, backoff_ms(failures));
  } else {
    retry_.state = RetryState::Untimed;
  }
  retry_.failures = failures;
  retry_.fired = false;
  retry_.kind = kind;
}

void Connection::timed(std::optional<std::int64_t> now) {
  if (retry_.state == RetryState::Untimed && !retry_.fired && now) {
    retry_.state = RetryState::Timed;
    retry_.at_ms = sat_add(*now, backoff_ms(retry_.failures));
  }
}

bool Connection::due(std::int64_t t) const {
  return retry_.state == RetryState::Timed && !retry_.fired && retry_.at_ms <= t && !pending_;
}

void Connection::cancel() {
  pending_.reset();
  retry_ = Retry{};
}

}  // namespace kelo
