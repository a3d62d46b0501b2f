// The service connection on its own: each transition from the states a drive
// reaches, with the "connection" events it emits.
#include "controller/connection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace kelo::test {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// The "connection" events among `out`, as "on"/"off" in order.
std::string connection_events(const Events& out) {
  std::string s;
  for (const Event& e : out)
    if (const auto* c = std::get_if<ev::Connection>(&e)) s += c->online ? "on " : "off ";
  return s;
}

PendingRequest request(std::uint64_t id, RoutePurpose purpose = RoutePurpose::Reroute) {
  return PendingRequest{purpose, RerouteReason::OffRoute, 0, 0.0, id};
}

TEST(Connection, Transitions) {
  // Builds each starting state from transitions only.
  auto online = [] { return Connection{}; };
  auto offline = [](std::optional<std::int64_t> now) {
    Connection c;
    Events ignored;
    c.send(request(1));
    c.close(1);
    c.failed(RetryKind::OffRoute, now, ignored);
    return c;
  };
  struct Case {
    const char* name;
    Connection c;
    std::function<void(Connection&, Events&)> step;
    bool online;
    std::optional<std::uint64_t> pending;
    RetryState state;
    std::int64_t at_ms;
    std::uint64_t failures;
    bool fired;
    RetryKind kind;
    const char* events;
  };
  const Case cases[] = {
      {"a request goes out", online(), [](Connection& c, Events&) { c.send(request(7)); }, true, 7,
       RetryState::None, 0, 0, false, RetryKind::OffRoute, ""},
      {"another id does not close it",
       [] {
         Connection c;
         c.send(request(7));
         return c;
       }(),
       [](Connection& c, Events&) { c.close(6); }, true, 7, RetryState::None, 0, 0, false,
       RetryKind::OffRoute, ""},
      {"its own id closes it",
       [] {
         Connection c;
         c.send(request(7));
         return c;
       }(),
       [](Connection& c, Events&) { c.close(7); }, true, std::nullopt, RetryState::None, 0, 0,
       false, RetryKind::OffRoute, ""},
      {"first failure goes offline", online(),
       [](Connection& c, Events& out) { c.failed(RetryKind::Traffic, 1000, out); }, false,
       std::nullopt, RetryState::Timed, 6000, 0, false, RetryKind::Traffic, "off "},
      {"second failure backs off longer", offline(1000),
       [](Connection& c, Events& out) { c.failed(RetryKind::Match, 2000, out); }, false,
       std::nullopt, RetryState::Timed, 12000, 1, false, RetryKind::Match, ""},
      {"failure without a time waits to be timed", online(),
       [](Connection& c, Events& out) { c.failed(RetryKind::TrafficCheck, std::nullopt, out); },
       false, std::nullopt, RetryState::Untimed, 0, 0, false, RetryKind::TrafficCheck, "off "},
      {"the first time known times it", offline(std::nullopt),
       [](Connection& c, Events&) { c.timed(3000); }, false, std::nullopt, RetryState::Timed, 8000,
       0, false, RetryKind::OffRoute, ""},
      {"no time yet leaves it untimed", offline(std::nullopt),
       [](Connection& c, Events&) { c.timed(std::nullopt); }, false, std::nullopt,
       RetryState::Untimed, 0, 0, false, RetryKind::OffRoute, ""},
      {"the delay saturates at the end of time", online(),
       [](Connection& c, Events& out) { c.failed(RetryKind::OffRoute, kMax - 1, out); }, false,
       std::nullopt, RetryState::Timed, kMax, 0, false, RetryKind::OffRoute, "off "},
      {"a timed retry is not timed again", offline(1000),
       [](Connection& c, Events&) { c.timed(50000); }, false, std::nullopt, RetryState::Timed, 6000,
       0, false, RetryKind::OffRoute, ""},
      {"fired", offline(1000), [](Connection& c, Events&) { c.fire(); }, false, std::nullopt,
       RetryState::Timed, 6000, 0, true, RetryKind::OffRoute, ""},
      {"retried as another kind", offline(1000),
       [](Connection& c, Events&) { c.retry_as(RetryKind::StopsChanged); }, false, std::nullopt,
       RetryState::Timed, 6000, 0, false, RetryKind::StopsChanged, ""},
      {"answered while offline: back online", offline(1000),
       [](Connection& c, Events& out) { c.answered(out); }, true, std::nullopt, RetryState::None, 0,
       0, false, RetryKind::OffRoute, "on "},
      {"answered while online: no event", online(),
       [](Connection& c, Events& out) { c.answered(out); }, true, std::nullopt, RetryState::None, 0,
       0, false, RetryKind::OffRoute, ""},
      {"cancel drops the request and the retry",
       [&] {
         Connection c = offline(1000);
         c.send(request(9));
         return c;
       }(),
       [](Connection& c, Events&) { c.cancel(); }, false, std::nullopt, RetryState::None, 0, 0,
       false, RetryKind::OffRoute, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Connection c = k.c;
    Events out;
    k.step(c, out);
    EXPECT_EQ(c.online(), k.online);
    EXPECT_EQ(c.pending() ? std::optional<std::uint64_t>(c.pending()->id) : std::nullopt,
              k.pending);
    EXPECT_EQ(c.retry().state, k.state);
    if (k.state != RetryState::None) {
      EXPECT_EQ(c.retry().at_ms, k.at_ms);
      EXPECT_EQ(c.retry().failures, k.failures);
      EXPECT_EQ(c.retry().fired, k.fired);
      EXPECT_EQ(c.retry().kind, k.kind);
    }
    EXPECT_EQ(connection_events(out), k.events);
  }
}

// The failures in a row raise the delay 5, 10, 20, 40, then 60 s, and stay there.
TEST(Connection, BackoffGrowsThenStays) {
  Connection c;
  Events out;
  std::vector<std::int64_t> delays;
  for (int i = 0; i < 7; ++i) {
    c.failed(RetryKind::OffRoute, 0, out);
    delays.push_back(c.retry().at_ms);
  }
  EXPECT_EQ(delays, (std::vector<std::int64_t>{5000, 10000, 20000, 40000, 60000, 60000, 60000}));
  EXPECT_EQ(connection_events(out), "off ");
  // Back online, the next failure starts from the shortest delay again.
  c.answered(out);
  c.failed(RetryKind::OffRoute, 0, out);
  EXPECT_EQ(c.retry().at_ms, 5000);
  EXPECT_EQ(connection_events(out), "off on off ");
}

// Who sends a retry: the tick when the host ticks and one waits offline;
// otherwise a fix may ask, unless a request is out.
TEST(Connection, TickOrUpdateSends) {
  struct Case {
    const char* name;
    bool offline;
    bool pending;
    bool ticking;
    bool tick_sends;
    bool update_may;
  };
  const Case cases[] = {
      {"online, idle", false, false, true, false, true},
      {"online, request out", false, true, true, false, false},
      {"offline, ticking", true, false, true, true, false},
      {"offline, not ticking", true, false, false, false, true},
      {"offline, not ticking, request out", true, true, false, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Connection c;
    Events out;
    if (k.offline) c.failed(RetryKind::OffRoute, 0, out);
    if (k.pending) c.send(request(3));
    EXPECT_EQ(c.tick_sends_retry(k.ticking), k.tick_sends);
    EXPECT_EQ(c.update_may_send(k.ticking), k.update_may);
  }
}

// The retry is due from its time on, once, and not while a request is out.
TEST(Connection, Due) {
  Connection c;
  Events out;
  EXPECT_FALSE(c.due(kMax));  // nothing to retry
  c.failed(RetryKind::OffRoute, 1000, out);
  EXPECT_FALSE(c.due(5999));
  EXPECT_TRUE(c.due(6000));
  c.send(request(4));
  EXPECT_FALSE(c.due(6000));
  c.close(4);
  c.fire();
  EXPECT_FALSE(c.due(kMax));
  Connection untimed;
  untimed.failed(RetryKind::OffRoute, std::nullopt, out);
  EXPECT_FALSE(untimed.due(kMax));
}

}  // namespace
}  // namespace kelo::test
