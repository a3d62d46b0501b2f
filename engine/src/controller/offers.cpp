// Faster routes from traffic checks, and alternative routes offered at start.
#include "controller/controller.h"
#include "core/time_math.h"

namespace kelo {

namespace {

// A route's traffic situation: the "snapshot" text of its traffic object.
const std::string* traffic_identity(const Route& r) {
  // Null when the route has no traffic object or no snapshot text in it. Otherwise the text still
  // belongs to the route, so it must be compared before the route is moved.
  if (!r.traffic) return nullptr;
  const json::Value* s = r.traffic->find("snapshot");
  return s ? s->string() : nullptr;
}

}  // namespace

void Controller::faster_route_rule(Route r, double checked_s, Events& out) {
  // A check still out when the last stop was reached has nothing left to
  // improve on.
  if (mode != Mode::Guiding) return;
  const std::string* id = traffic_identity(r);
  if (!id) return;
  if (run.route) {
    const std::string* current = traffic_identity(*run.route);
    if (current && *current == *id) return;  // the traffic has not changed
  }
  double saves = checked_s - r.time_s;
  // Both thresholds must be met. With faster_by_s at 120 and faster_share at 0.1, a check of 1200
  // s against a route of 1000 s saves 200 and passes, since both ask for 120. A NaN saving fails
  // the comparison and ends here.
  if (!(saves >= options.faster_by_s && saves >= checked_s * options.faster_share)) return;
  out.push_back(
      ev::FasterRoute{r.length_m, r.time_s, r.traffic, saves, options.auto_traffic_reroute});
  if (options.auto_traffic_reroute) {
    install_route(std::move(r), itinerary.leg_index, out);
    out.push_back(ev::Reroute{RerouteReason::Traffic});
  } else {
    // A later offer replaces one not yet accepted.
    run.offered_faster = FasterOffer{std::move(r), saves};
  }
}

void Controller::apply(const cmd::AcceptFaster&, Events& out) {
  if (mode != Mode::Guiding || !run.offered_faster) return;
  Route r = std::move(run.offered_faster->route);
  // Cleared before installing, so a second accept finds no offer and does nothing.
  run.offered_faster.reset();
  install_route(std::move(r), itinerary.leg_index, out);
  out.push_back(ev::Reroute{RerouteReason::Traffic});
}

void Controller::offer_alternatives(std::vector<Route> alternatives, Events& out) {
  // Without a first leg of its own the offer has nothing to compare with.
  if (!run.route || run.route->legs.empty()) return;
  std::vector<Leg> legs;
  // Only first legs are kept, and indexes count the kept ones: if the second of three alternatives
  // has no legs, the third gets index 1.
  for (Route& a : alternatives)
    if (!a.legs.empty()) legs.push_back(std::move(a.legs.front()));
  if (legs.empty()) return;
  // The time may still be missing here; stamp_alternatives_offer fills it in once the clock is
  // known.
  run.alternatives_offer = AlternativesOffer{now, std::move(legs)};
  out.push_back(alternatives_event());
}

ev::Alternatives Controller::alternatives_event() const {
  ev::Alternatives e;
  const std::optional<AlternativesOffer>& alternatives_offer = run.alternatives_offer;
  if (!alternatives_offer || !run.route || run.route->legs.empty()) return e;
  const Leg& first = run.route->legs.front();
  for (std::size_t i = 0; i < alternatives_offer->legs.size(); ++i) {
    const Leg& leg = alternatives_offer->legs[i];
    AlternativeSummary s;
    s.index = i;
    s.time_s = leg.time_s;
    s.length_m = leg.length_m;
    s.toll = leg.has_toll;
    s.highway = leg.has_highway;
    s.ferry = leg.has_ferry;
    // Relative to the first leg now in use: 900 s against 840 s gives 60, and a negative value
    // means the alternative is quicker.
    s.delta_time_s = leg.time_s - first.time_s;
    s.delta_length_m = leg.length_m - first.length_m;
    s.shape = leg.shape;
    e.routes.push_back(std::move(s));
  }
  return e;
}

void Controller::apply(const cmd::ChooseAlternative& c, Events& out) {
  choose(c.index, out);
}

void Controller::choose(std::uint32_t index, Events& out) {
  std::optional<AlternativesOffer>& alternatives_offer = run.alternatives_offer;
  if (mode != Mode::Guiding || itinerary.leg_index != 0 || !alternatives_offer) return;
  AlternativesOffer offer = std::move(*alternatives_offer);
  alternatives_offer.reset();
  if (!run.route) return;
  if (index >= offer.legs.size() || run.route->legs.empty()) {
    // An index out of range leaves the offer as it was.
    alternatives_offer = std::move(offer);
    return;
  }
  Route next = *run.route;
  // The replaced leg takes the chosen one's place in the offer, so choosing the same index again
  // switches back.
  std::swap(next.legs.front(), offer.legs[index]);
  const Leg& now_first = next.legs.front();
  const Leg& old_first = offer.legs[index];
  // Only the first leg's share changes: 50000 m with a leg of 12000 m replaced by one of 13500 m
  // becomes 51500 m.
  next.length_m += now_first.length_m - old_first.length_m;
  next.time_s += now_first.time_s - old_first.time_s;
  // Gathered afresh from all legs, because the leg taken out may have been the only one with a
  // toll, highway or ferry.
  next.has_toll = next.has_highway = next.has_ferry = false;
  for (const Leg& l : next.legs) {
    next.has_toll = next.has_toll || l.has_toll;
    next.has_highway = next.has_highway || l.has_highway;
    next.has_ferry = next.has_ferry || l.has_ferry;
  }
  install_route(std::move(next), 0, out);
  out.push_back(ev::Reroute{RerouteReason::Alternative});
  // Put back before the event is built, which reads it from run. Its offer time is unchanged, so
  // choosing does not extend the time window.
  run.alternatives_offer = std::move(offer);
  out.push_back(alternatives_event());
}

void Controller::alternatives_expiry(Events& out) {
  std::optional<AlternativesOffer>& alternatives_offer = run.alternatives_offer;
  if (!alternatives_offer) return;
  const std::optional<LastProgress>& last_progress = run.last_progress;
  bool keep = (mode == Mode::Guiding || mode == Mode::Rerouting) && itinerary.leg_index == 0;
  if (keep && alternatives_offer->offered_at_ms && now) {
    std::int64_t age = sat_sub(*now, *alternatives_offer->offered_at_ms);
    // An offer exactly as old as the window is still kept.
    if (age > 0 && static_cast<std::uint64_t>(age) > options.alternatives_window_ms) keep = false;
  }
  if (keep) {
    double driven = last_progress && last_progress->progress.leg == 0
                        ? last_progress->progress.along_leg_m
                        : 0.0;
    if (driven > options.alternatives_window_m) keep = false;
  }
  if (keep) return;
  alternatives_offer.reset();
  // An event with no routes tells the host that the offer is gone.
  out.push_back(ev::Alternatives{});
}

}  // namespace kelo
