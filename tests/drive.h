// Driving a controller through the C exports, the way a host does; the
// answers it is given are built with testing/answers.h.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "json/value.h"
#include "json/writer.h"
#include "kelo.h"
#include "support.h"
#include "testing/answers.h"

namespace kelo::test {

// The JSON text of a stop at a position.
inline std::string stop_json(const std::string& id, LngLat at, const std::string& more = "") {
  json::Buffer b;
  json::Writer w(b);
  w.begin_object().key("at");
  w.begin_object().key("lat").number(at.lat).key("lng").number(at.lng).end_object();
  w.key("id").string(id);
  w.end_object();
  std::string s = b.str();
  if (!more.empty()) s.insert(s.size() - 1, "," + more);
  return s;
}

// One controller driven like a host drives it.
class Host {
 public:
  explicit Host(const char* options = nullptr) : h_(kelo_new(options)) {}
  ~Host() { kelo_free(h_); }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  kelo_controller* handle() { return h_; }

  std::string start(const std::string& params) { return keep(kelo_start(h_, params.c_str())); }
  std::string answer(std::uint64_t id, const std::string& text) {
    return keep(kelo_route_answer(h_, id, text.c_str()));
  }
  std::string failed(std::uint64_t id) { return keep(kelo_route_failed(h_, id)); }
  std::string fix(std::int64_t t, LngLat p, double speed = 10.0, double course = 0.0,
                  double accuracy = 5.0) {
    return keep(
        kelo_update(h_, static_cast<std::uint64_t>(t), p.lng, p.lat, speed, course, accuracy));
  }
  std::string tick(std::int64_t t) { return keep(kelo_tick(h_, t)); }
  std::string stop() { return keep(kelo_stop(h_)); }

  // The last result, parsed.
  json::Value events() const { return parse_json(last_); }
  const std::string& last() const { return last_; }
  // Types of the last result's events.
  std::string last_types() const { return types(last_); }
  // The events of the last result with this type.
  std::vector<json::Value> of_type(const std::string& type) const {
    std::vector<json::Value> out;
    json::Value v = events();
    if (const json::Array* a = v.array())
      for (const json::Value& e : *a)
        if (const json::Value* t = e.find("type"); t && t->string() && *t->string() == type)
          out.push_back(e);
    return out;
  }
  // The id of the last need_route or need_match of the last result.
  std::uint64_t request_id() const {
    json::Value v = events();
    std::uint64_t id = 0;
    if (const json::Array* a = v.array())
      for (const json::Value& e : *a)
        if (const json::Value* i = e.find("id"); i && i->uint_value()) id = *i->uint_value();
    return id;
  }

  // Keeps the result; with KELO_EVENT_LOG set, also appends it as one line to
  // that file, so that the schema tests can check every event a drive gave.
  std::string keep(char* s) {
    last_ = take(s);
    if (const char* log = std::getenv("KELO_EVENT_LOG"); log != nullptr && *log != '\0')
      std::ofstream(log, std::ios::app | std::ios::binary) << last_ << '\n';
    return last_;
  }

 private:
  kelo_controller* h_;
  std::string last_;
};

}  // namespace kelo::test
