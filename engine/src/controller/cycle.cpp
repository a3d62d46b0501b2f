// The command cycle's shared steps: the clock, the report step, beginning a
// run, handing over speed probes, stop and reports off.
#include <algorithm>

#include "controller/controller.h"
#include "core/time_math.h"
#include "wire/progress_json.h"

namespace kelo {

Controller::Controller(NavOptions o) : options(o) {}

// Changes of state come after the step that may fail for want of memory, so
// that a command cut short leaves no change half made (the mode without its
// event, a request nobody was told about).
void Controller::set_mode(Mode m, Events& out) {
  out.push_back(ev::State{m});
  mode = m;
}

void Controller::advance_clock(std::int64_t t) {
  now = now ? std::max(*now, t) : t;
}

void Controller::stamp_alternatives_offer() {
  if (run.alternatives_offer && !run.alternatives_offer->offered_at_ms)
    run.alternatives_offer->offered_at_ms = now;
}

void Controller::report_step(Events& out) {
  ReportSchedule& reports = run.reports;
  if (!reports.on || mode != Mode::Guiding || !now) return;
  if (!(reports.due || !reports.last_ms ||
        at_least(*now, *reports.last_ms, options.report_every_ms)))
    return;
  const std::vector<NavStop>& stops = itinerary.stops;
  const std::uint64_t leg_index = itinerary.leg_index;
  const std::shared_ptr<const Route>& route = run.route;
  if (!route || stops.size() != route->legs.size() || leg_index >= stops.size()) return;

  double run_left_s = 0.0;
  double run_left_m = 0.0;
  bool estimated = false;
  std::span<const double> etas;
  std::vector<double> summed;
  const std::optional<LastProgress>& last_progress = run.last_progress;
  if (last_progress && last_progress->generation == route_generation &&
      last_progress->progress.leg == leg_index) {
    const Progress& p = last_progress->progress;
    etas = p.stop_etas_s;
    run_left_s = p.run_left_s;
    run_left_m = p.run_left_m;
    estimated = p.estimated;
  } else {
    // No measured progress on this leg yet: the whole remaining legs.
    for (std::size_t i = leg_index; i < route->legs.size(); ++i) {
      run_left_s += route->legs[i].time_s;
      summed.push_back(run_left_s);
      run_left_m += route->legs[i].shape_length();
    }
    etas = summed;
  }
  const json::Value* traffic = route->traffic ? &*route->traffic : nullptr;
  std::optional<json::Value> body =
      build_report_body(*now, run_left_s, run_left_m, estimated, traffic,
                        std::span<const NavStop>(stops).subspan(leg_index), etas, itinerary.states);
  if (!body) return;
  out.push_back(ev::Report{std::move(*body)});
  reports.due = false;
  reports.last_ms = now;
}

void Controller::begin_run(Events& out) {
  flush_probes(out);
  run = Run{};
}

void Controller::flush_probes(Events& out) {
  ProbeTrack& probes = run.probes;
  if (!probes.released.empty() && sharing()) out.push_back(ev::Probe{std::move(probes.released)});
  probes.reset();
}

void Controller::apply(const cmd::Stop&, Events& out) {
  begin_run(out);
  set_mode(Mode::Idle, out);
}

void Controller::apply(const cmd::ReportsOff&, Events&) {
  run.reports.on = false;
  run.reports.due = false;
}

}  // namespace kelo
