// Temporary: the command operations answer nothing until the controller lands.
#include "controller/controller.h"

namespace kelo {

Controller::Controller(NavOptions o) : options(o) {}
void Controller::start(const StartParams&, Events&) {}
void Controller::start_free_drive(const FreeDriveParams&, Events&) {}
void Controller::stop(Events& out) {
  mode = Mode::Idle;
  out.push_back(ev::State{Mode::Idle});
}
void Controller::update(const Fix&, Events&) {}
void Controller::tick(std::int64_t, Events&) {}
void Controller::motion_sample(std::int64_t, double, double, double) {}
void Controller::route_answer(std::uint64_t, std::string_view, Events&) {}
void Controller::route_failed(std::uint64_t, Events&) {}
void Controller::match_answer(std::uint64_t, std::string_view, Events&) {}
void Controller::match_failed(std::uint64_t, Events&) {}
void Controller::set_stops(const std::vector<NavStop>&, Events&) {}
void Controller::set_avoid(const std::vector<std::string>&, Events&) {}
void Controller::skip_stop(std::string_view, Events&) {}
void Controller::complete_stop(std::string_view, Events&) {}
void Controller::complete_stops(const std::vector<std::string>&, Events&) {}
void Controller::reopen_stop(std::string_view, Events&) {}
void Controller::accept_faster(Events&) {}
void Controller::choose_alternative(std::uint32_t, Events&) {}
void Controller::reports_off(Events&) {}
void Controller::journal(bool) {}
std::string Controller::journal_take() {
  return {};
}
void Controller::write_stop_states(std::string& out) const {
  out += "[]";
}
void Controller::write_stops_left(std::string& out) const {
  out += "[]";
}

std::string_view mode_name(Mode m) {
  static constexpr std::string_view kNames[] = {"idle",    "loading", "guiding",   "rerouting",
                                                "arrived", "failed",  "free_drive"};
  return kNames[static_cast<int>(m)];
}

void event_to_json(json::Writer& w, const Event& e) {
  w.begin_object();
  if (const auto* s = std::get_if<ev::State>(&e)) w.key("state").string(mode_name(s->mode));
  w.key("type").string("state");
  w.end_object();
}

void events_to_json_array(std::string& out, const Events& events) {
  json::Writer w(out);
  w.begin_array();
  for (const Event& e : events) event_to_json(w, e);
  w.end_array();
}

}  // namespace kelo
