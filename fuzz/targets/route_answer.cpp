// A routing answer given to a controller waiting for its start route: any
// text is adopted, or fails the request; an adopted route is then followed
// with fixes along its own shape, ticks while the signal is lost, and a
// traffic-check answer made of the same text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "../session.h"

namespace {

// The shape points of the first "route" event of a result.
std::vector<kelo::LngLat> route_points(const kelo::json::Value& events) {
  std::vector<kelo::LngLat> out;
  for (const kelo::json::Value& e : *events.array()) {
    const kelo::json::Value* route = e.find("route");
    if (route == nullptr) continue;
    const kelo::json::Value* legs = route->find("legs");
    if (legs == nullptr || !legs->array()) continue;
    for (const kelo::json::Value& leg : *legs->array()) {
      const kelo::json::Value* shape = leg.find("shape");
      if (shape == nullptr || !shape->array()) continue;
      for (const kelo::json::Value& p : *shape->array()) {
        const kelo::json::Array* xy = p.array();
        if (xy == nullptr || xy->size() != 2)
          kelo::fuzz::fail("a shape point that is not a pair", "");
        auto x = (*xy)[0].number(), y = (*xy)[1].number();
        // Non-finite coordinates are written as null.
        out.push_back({x ? *x : 0.0, y ? *y : 0.0});
      }
    }
    break;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelo::fuzz;
  std::string text(reinterpret_cast<const char*>(data), size);
  Session s("{\"auto_traffic_reroute\":true,\"traffic_check_ms\":4000,\"share_speeds\":true}");
  kelo_journal(s.handle(), true);
  s.start(start_params(kOrigin, {moved(kOrigin, 1000, 0), moved(kOrigin, 2000, 0)},
                       "\"alternatives\":2"));
  kelo::json::Value v = s.answer(1, text);
  std::vector<kelo::LngLat> points = route_points(v);
  s.queries();
  if (points.size() > 60) points.resize(60);
  std::int64_t t = 0;
  s.drive(points, t, text, 16);
  s.events(kelo_choose_alternative(s.handle(), 0), "choose alternative");
  s.events(kelo_accept_faster(s.handle()), "accept faster");
  s.queries();
  s.journal();
  return 0;
}
