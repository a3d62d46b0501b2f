// Plays recorded calls (see record_calls.cpp) through one build of
// libkelo.so and prints every answer, so that two builds can be compared byte
// for byte: play_calls LIBRARY [--journal] FILE... > answers.
//
// After every command on a handle the stop queries are asked too, since they
// change nothing. With --journal every handle keeps its journal from the
// moment it is created (the header and every call line), and what it holds is
// printed when the handle is freed.
#include <dlfcn.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Holds the opened library and looks up its symbols as typed function pointers. The library is
// never closed, so the pointers stay valid until the process ends.
struct Lib {
  void* so = nullptr;
  template <class F>
  F get(const char* name) {
    // The template type is a promise by the caller: dlsym knows only the name, so a signature that
    // differs from the export's is undefined behaviour at the call. A missing export ends the
    // program here, and since main looks up every export before it opens a file, no partial
    // answers are printed.
    void* f = dlsym(so, name);
    if (f == nullptr) {
      std::fprintf(stderr, "play_calls: no %s\n", name);
      std::exit(2);
    }
    return reinterpret_cast<F>(f);
  }
};

// Cuts a line at its tabs and keeps empty fields, so positions never shift: "a\t\tb" gives "a", ""
// and "b". Even an empty line gives one empty field, which is why f[0] can always be read.
std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

// Decodes a text field and returns false for NULL, leaving out as it was. Decoding starts at index
// 1 to step over the leading x: "x4869" gives "Hi", while a lone "x" gives an empty string, which
// is a different argument from NULL.
bool text(const std::string& field, std::string& out) {
  if (field == "-") return false;
  out.clear();
  for (std::size_t i = 1; i + 1 < field.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(field.substr(i, 2), nullptr, 16)));
  return true;
}

// Rebuilds a double from the hex of its bits, so "3ff0000000000000" gives 1.0. Copying the bits
// avoids any rounding that decimal text could bring in.
double f64(const std::string& field) {
  std::uint64_t bits = std::stoull(field, nullptr, 16);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: play_calls LIBRARY [--journal] FILE...\n");
    return 2;
  }
  Lib lib;
  // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a replay. RTLD_LOCAL
  // keeps the library's symbols out of the global scope, so they are reached only through this
  // handle.
  lib.so = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (lib.so == nullptr) {
    std::fprintf(stderr, "play_calls: %s\n", dlerror());
    return 2;
  }
  using H = void*;
  auto k_new = lib.get<H (*)(const char*)>("kelo_new");
  auto k_free = lib.get<void (*)(H)>("kelo_free");
  auto k_free_string = lib.get<void (*)(char*)>("kelo_free_string");
  auto k_version = lib.get<const char* (*)()>("kelo_version");
  auto k_update =
      lib.get<char* (*)(H, std::uint64_t, double, double, double, double, double)>("kelo_update");
  auto k_tick = lib.get<char* (*)(H, std::int64_t)>("kelo_tick");
  auto k_motion = lib.get<char* (*)(H, std::int64_t, double, double, double)>("kelo_motion");
  auto k_choose = lib.get<char* (*)(H, std::uint32_t)>("kelo_choose_alternative");
  auto k_journal = lib.get<void (*)(H, bool)>("kelo_journal");
  auto k_journal_take = lib.get<char* (*)(H)>("kelo_journal_take");
  auto k_stop_states = lib.get<char* (*)(H)>("kelo_stop_states");
  auto k_stops_left = lib.get<char* (*)(H)>("kelo_stops_left");
  auto k_language = lib.get<char* (*)(const char*)>("kelo_language_for");
  auto k_parse = lib.get<char* (*)(const char*)>("kelo_route_parse");
  // These tables group exports by signature, and the main loop picks the branch by the table that
  // holds the name. An export with one of these shapes needs only a new entry here.
  std::map<std::string, char* (*)(H)> h_only = {
      {"kelo_stop", lib.get<char* (*)(H)>("kelo_stop")},
      {"kelo_accept_faster", lib.get<char* (*)(H)>("kelo_accept_faster")},
      {"kelo_reports_off", lib.get<char* (*)(H)>("kelo_reports_off")},
      {"kelo_journal_take", k_journal_take},
      {"kelo_stop_states", k_stop_states},
      {"kelo_stops_left", k_stops_left}};
  std::map<std::string, char* (*)(H, const char*)> h_text;
  for (const char* n :
       {"kelo_start", "kelo_start_free_drive", "kelo_set_stops", "kelo_set_avoid", "kelo_skip_stop",
        "kelo_complete_stop", "kelo_complete_stops", "kelo_reopen_stop"})
    h_text[n] = lib.get<char* (*)(H, const char*)>(n);
  std::map<std::string, char* (*)(H, std::uint64_t)> h_id = {
      {"kelo_route_failed", lib.get<char* (*)(H, std::uint64_t)>("kelo_route_failed")},
      {"kelo_match_failed", lib.get<char* (*)(H, std::uint64_t)>("kelo_match_failed")}};
  std::map<std::string, char* (*)(H, std::uint64_t, const char*)> h_id_text = {
      {"kelo_route_answer", lib.get<char* (*)(H, std::uint64_t, const char*)>("kelo_route_answer")},
      {"kelo_match_answer",
       lib.get<char* (*)(H, std::uint64_t, const char*)>("kelo_match_answer")}};

  int first = 2;
  bool journal = false;
  // The flag is recognised only directly after the library; anywhere later it would be opened as a
  // file.
  if (std::string(argv[2]) == "--journal") {
    journal = true;
    first = 3;
  }
  std::string out;
  // Appends one answer to the current output and gives the string back to the library that
  // allocated it. The version text is a const char* and does not go through here.
  auto put = [&](char* s) {
    if (s == nullptr) {
      out += "(null)\n";
      return;
    }
    out += s;
    out += '\n';
    k_free_string(s);
  };
  for (int a = first; a < argc; ++a) {
    std::ifstream in(argv[a], std::ios::binary);
    std::cout << "== " << argv[a] << '\n';
    // Numbering starts again at 0 for each file, because each recording comes from one process
    // that counted its own handles.
    std::map<long, H> handles;
    long next = 0;
    // A number without a live handle becomes a null pointer. This covers the recorder's -1 for
    // NULL and -2 for an unknown address, so such calls are still played, with NULL.
    auto handle = [&](const std::string& f) -> H {
      long n = std::stol(f);
      auto it = handles.find(n);
      return it == handles.end() ? nullptr : it->second;
    };
    std::string line, t;
    std::size_t no = 0;
    while (std::getline(in, line)) {
      ++no;
      out.clear();
      std::vector<std::string> f = split(line);
      const std::string& name = f[0];
      H h = nullptr;
      bool command = false;
      if (name == "kelo_version") {
        out += k_version();
        out += '\n';
      } else if (name == "kelo_new") {
        // The decoded text lives in t, which the next text() call overwrites, so the pointer is
        // good only for this one call.
        H n = text(f[1], t) ? k_new(t.c_str()) : k_new(nullptr);
        if (n != nullptr) {
          // Only a successful creation uses up a number, just as in the recorder. Counting failed
          // ones too would shift every later handle.
          handles[next++] = n;
          if (journal) k_journal(n, true);
        }
        out += n ? "handle\n" : "(null)\n";
      } else if (name == "kelo_free") {
        h = handle(f[1]);
        // The journal has to be taken while the handle still exists, so this comes before the
        // free.
        if (h && journal) put(k_journal_take(h));
        k_free(h);
        // The entry is dropped so that the clean-up after the file does not free the handle again.
        // The command flag stays false in this branch, so no stop queries reach the freed handle.
        for (auto it = handles.begin(); it != handles.end(); ++it)
          if (it->second == h && h != nullptr) {
            handles.erase(it);
            break;
          }
        h = nullptr;
      } else if (auto o = h_only.find(name); o != h_only.end()) {
        h = handle(f[1]);
        put(o->second(h));
        command = true;
      } else if (auto x = h_text.find(name); x != h_text.end()) {
        h = handle(f[1]);
        put(text(f[2], t) ? x->second(h, t.c_str()) : x->second(h, nullptr));
        command = true;
      } else if (auto i = h_id.find(name); i != h_id.end()) {
        h = handle(f[1]);
        put(i->second(h, std::stoull(f[2])));
        command = true;
      } else if (auto it = h_id_text.find(name); it != h_id_text.end()) {
        h = handle(f[1]);
        put(text(f[3], t) ? it->second(h, std::stoull(f[2]), t.c_str())
                          : it->second(h, std::stoull(f[2]), nullptr));
        command = true;
      } else if (name == "kelo_update") {
        h = handle(f[1]);
        put(k_update(h, std::stoull(f[2]), f64(f[3]), f64(f[4]), f64(f[5]), f64(f[6]), f64(f[7])));
        command = true;
      } else if (name == "kelo_tick") {
        h = handle(f[1]);
        put(k_tick(h, std::stoll(f[2])));
        command = true;
      } else if (name == "kelo_motion") {
        h = handle(f[1]);
        put(k_motion(h, std::stoll(f[2]), f64(f[3]), f64(f[4]), f64(f[5])));
        command = true;
      } else if (name == "kelo_choose_alternative") {
        h = handle(f[1]);
        // The recorder widened a 32-bit index to write it, so narrowing it back loses nothing.
        put(k_choose(h, static_cast<std::uint32_t>(std::stoul(f[2]))));
        command = true;
      } else if (name == "kelo_journal") {
        h = handle(f[1]);
        // This export returns nothing, so the output for the line is just its number and name.
        k_journal(h, f[2] == "1");
      } else if (name == "kelo_language_for") {
        put(text(f[1], t) ? k_language(t.c_str()) : k_language(nullptr));
      } else if (name == "kelo_route_parse") {
        put(text(f[1], t) ? k_parse(t.c_str()) : k_parse(nullptr));
      } else {
        // Playing stops here because skipping a call could leave a handle in another state than
        // the recorded program had, and every later answer would be in doubt.
        std::fprintf(stderr, "play_calls: %s:%zu: unknown call %s\n", argv[a], no, name.c_str());
        return 2;
      }
      // The queries need a live handle, so a command played on NULL prints only its own answer. A
      // recorded kelo_stop_states counts as a command too and is followed by both queries again.
      if (command && h != nullptr) {
        put(k_stop_states(h));
        put(k_stops_left(h));
      }
      // The number is the line's position in the recording, counted from 1, so a difference
      // between two outputs leads straight back to the call.
      std::cout << no << ' ' << name << '\n' << out;
    }
    // Handles the program never freed are closed in order of their numbers, since the map is
    // sorted by key. Ordering by address could differ between runs and spoil the comparison.
    for (auto& [n, h] : handles) {
      if (journal) {
        out.clear();
        put(k_journal_take(h));
        std::cout << "journal of handle " << n << '\n' << out;
      }
      k_free(h);
    }
  }
  return 0;
}
