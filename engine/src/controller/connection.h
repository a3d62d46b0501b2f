// The connection to the routing and matching services: the one request out
// at a time, the retry of a failed one, and whether the services answer
// (online). Only the transitions below change it.
#pragma once

#include <cstdint>
#include <optional>

#include "model/inputs.h"
#include "wire/events.h"

namespace kelo {

// The one request out at a time.
struct PendingRequest {
  RoutePurpose purpose = RoutePurpose::Start;
  std::optional<RerouteReason> reason;  // for reroutes
  std::uint64_t leg_payload = 0;        // reroutes and traffic checks: the leg index when asked
  double run_left_payload = 0.0;        // traffic check: run_left_s of the checked route
  std::uint64_t id = 0;
};

// What a failed request is retried as: a reroute for one of the reasons, a
// traffic check, or a map-matching request.
enum class RetryKind : std::uint8_t {
  OffRoute,
  StopsChanged,
  Traffic,
  Alternative,
  OptionsChanged,
  TrafficCheck,
  Match
};

inline RetryKind retry_kind_of(RerouteReason r) {
  switch (r) {
    case RerouteReason::OffRoute:
      return RetryKind::OffRoute;
    case RerouteReason::StopsChanged:
      return RetryKind::StopsChanged;
    case RerouteReason::Traffic:
      return RetryKind::Traffic;
    case RerouteReason::Alternative:
      return RetryKind::Alternative;
    case RerouteReason::OptionsChanged:
      return RetryKind::OptionsChanged;
  }
  return RetryKind::OffRoute;
}

// The reroute reason of a retry that is a reroute; none for the others.
inline std::optional<RerouteReason> reroute_reason_of(RetryKind k) {
  switch (k) {
    case RetryKind::OffRoute:
      return RerouteReason::OffRoute;
    case RetryKind::StopsChanged:
      return RerouteReason::StopsChanged;
    case RetryKind::Traffic:
      return RerouteReason::Traffic;
    case RetryKind::Alternative:
      return RerouteReason::Alternative;
    case RetryKind::OptionsChanged:
      return RerouteReason::OptionsChanged;
    case RetryKind::TrafficCheck:
    case RetryKind::Match:
      break;
  }
  return std::nullopt;
}

// None: nothing to send again. Untimed: failed before any time was known; the
// next fix or tick times it. Timed: to be sent again from at_ms on.
enum class RetryState : std::uint8_t { None, Untimed, Timed };

struct Retry {
  RetryState state = RetryState::None;
  std::int64_t at_ms = 0;
  std::uint64_t failures = 0;  // in a row before the last one
  bool fired = false;          // sent again; waits for that request's answer
  RetryKind kind = RetryKind::OffRoute;
};

// The delay before a failed request is sent again, after `failures` failures
// in a row before it: 5, 10, 20, 40, then 60 seconds.
std::int64_t backoff_ms(std::uint64_t failures);

class Connection {
 public:
  bool online() const { return online_; }
  const std::optional<PendingRequest>& pending() const { return pending_; }
  const Retry& retry() const { return retry_; }

  // A request goes out; it replaces any still out (whose answer is stale then).
  void send(const PendingRequest& p) { pending_ = p; }
  // The request `id` is done with (answered, failed or adopted); nothing
  // changes when another one is out.
  void close(std::uint64_t id);
  // A usable answer came: nothing is retried, and the services are back
  // online ("connection" event when they were not).
  void answered(Events& out);
  // A request failed: it is retried as `kind` after the backoff, timed from
  // `now` or, without a time yet, by the next fix or tick; the first failure
  // while online takes the services offline ("connection" event).
  void failed(RetryKind kind, std::optional<std::int64_t> now, Events& out);
  // Times a retry that failed before any time was known.
  void timed(std::optional<std::int64_t> now);
  // Whether the retry is to be sent at `t`: its time has come, it was not
  // sent yet and no request is out.
  bool due(std::int64_t t) const;
  // The retry was sent again.
  void fire() { retry_.fired = true; }
  // The retry, when the tick sends it, goes out as `kind` instead.
  void retry_as(RetryKind kind) { retry_.kind = kind; }
  // Nothing more is asked or retried (the run is over).
  void cancel();

  // Offline with a retry waiting, while the host ticks: the tick sends the
  // retry and a fix asks nothing of its own.
  bool tick_sends_retry(bool ticking) const {
    return !online_ && ticking && retry_.state != RetryState::None;
  }
  // Whether a fix may send a request of its own: none is out and the tick
  // does not send the retry.
  bool update_may_send(bool ticking) const { return !pending_ && !tick_sends_retry(ticking); }

 private:
  bool online_ = true;  // false from a failed request until a usable answer
  std::optional<PendingRequest> pending_;
  Retry retry_;
};

}  // namespace kelo
