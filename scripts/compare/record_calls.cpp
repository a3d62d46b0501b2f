// Records every call a program makes to libkelo.so's exports, for playing the
// same calls through another build of the library and comparing what each
// build answers byte for byte.
//
// Loaded with LD_PRELOAD in front of libkelo.so. Each export is taken over,
// written as one line to a file of its own process under $KELO_RECORD_DIR and
// handed on to the real library. A line is the export's name followed by its
// arguments, separated by tabs: handles as small numbers in order of creation
// (-1 for NULL), texts in hex ("-" for NULL, since tests send invalid UTF-8 and
// NUL-free bytes of any kind), doubles as the hex of their bits (NaN payloads
// and signed zeros survive), integers in decimal.
#include <dlfcn.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

// Only pointers to this type are passed through, so the declaration is enough and its layout is
// never needed.
struct kelo_controller;

namespace {

// Guards the file and the handle table. The wrappers that record hold it through the real call as
// well, so lines stand in the order in which the calls ran, even with several threads. It is not
// recursive: a real export must not come back through one of these wrappers.
std::mutex lock;
std::FILE* out = nullptr;
// Maps the address of each live handle to its number. Entries go away on free because the
// allocator may give the same address to a later handle, which must get a number of its own.
std::unordered_map<const void*, long> handles;
long next_handle = 0;

// RTLD_NEXT searches the libraries loaded after this one. A plain lookup by name could find the
// wrapper itself, which would then call itself without end.
void* real(const char* name) {
  void* f = dlsym(RTLD_NEXT, name);
  if (f == nullptr) {
    std::fprintf(stderr, "record_calls: no %s\n", name);
    std::abort();
  }
  return f;
}

// Opens the file at the first recorded call, so a process that makes none leaves no file. Callers
// hold the lock, since out is tested and set without further protection.
std::FILE* file() {
  if (out != nullptr) return out;
  const char* dir = std::getenv("KELO_RECORD_DIR");
  if (dir == nullptr) dir = ".";
  // readlink does not end its result with a NUL. The zeroed buffer and the one byte held back
  // supply it, also when a long path is cut off.
  char exe[512] = {0};
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  // Keeps what follows the last slash: /opt/bin/demo with process id 42 and no directory set gives
  // "./demo-42.calls".
  const char* base = n > 0 ? std::strrchr(exe, '/') + 1 : "unknown";
  std::string path = std::string(dir) + "/" + base + "-" + std::to_string(getpid()) + ".calls";
  out = std::fopen(path.c_str(), "w");
  if (out == nullptr) std::abort();
  return out;
}

// Builds one line by chaining: every argument method adds a tab and a field and returns the line
// itself. The order in the chain is the order of the fields, which the player reads by position,
// with the first argument in f[1].
struct Line {
  std::string s;
  explicit Line(const char* name) : s(name) {}
  Line& h(const kelo_controller* p) {
    auto it = handles.find(p);
    s += '\t';
    // An address not in the table, such as one already freed, is written as -2 to keep it apart
    // from NULL.
    s += p == nullptr ? "-1" : it == handles.end() ? "-2" : std::to_string(it->second);
    return *this;
  }
  Line& text(const char* t) {
    s += '\t';
    if (t == nullptr) {
      s += '-';
      return *this;
    }
    static const char digits[] = "0123456789abcdef";
    // The leading x keeps an empty text ("x") apart from NULL ("-"). "Hi" becomes "x4869".
    s += 'x';
    // The bytes are read as unsigned because a plain char may be signed, and a byte such as 0xff
    // would then give a negative index into digits. Here it gives 15 and 15, so "ff".
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(t); *p; ++p) {
      s += digits[*p >> 4];
      s += digits[*p & 15];
    }
    return *this;
  }
  Line& f64(double d) {
    // The field is always 16 digits wide, so 1.0 is written as 3ff0000000000000. With the tab and
    // the ending NUL that takes 18 bytes of the buffer.
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    char buf[32];
    std::snprintf(buf, sizeof buf, "\t%016" PRIx64, bits);
    s += buf;
    return *this;
  }
  Line& i64(std::int64_t v) {
    s += '\t';
    s += std::to_string(v);
    return *this;
  }
  Line& u64(std::uint64_t v) {
    s += '\t';
    s += std::to_string(v);
    return *this;
  }
  // Flushes after each line, so the line of a call that then crashes inside the library is already
  // in the file.
  void write() {
    s += '\n';
    std::fputs(s.c_str(), file());
    std::fflush(file());
  }
};

}  // namespace

// Turns the export's name into the string for the lookup and casts the result. The type must
// repeat the export's real signature, since nothing checks it.
#define REAL(name, type) reinterpret_cast<type>(real(#name))

extern "C" {

const char* kelo_version(void) noexcept {
  std::lock_guard<std::mutex> g(lock);
  Line("kelo_version").write();
  return REAL(kelo_version, const char* (*)())();
}

kelo_controller* kelo_new(const char* options) noexcept {
  std::lock_guard<std::mutex> g(lock);
  // The real call comes first here because only its result tells whether a number is due. The
  // number is not written: the player finds it by counting the creations that succeed.
  kelo_controller* h = REAL(kelo_new, kelo_controller * (*)(const char*))(options);
  Line("kelo_new").text(options).write();
  if (h != nullptr) handles[h] = next_handle++;
  return h;
}

void kelo_free(kelo_controller* h) noexcept {
  std::lock_guard<std::mutex> g(lock);
  // The line has to be written before the entry is erased, or the handle would appear as -2. The
  // lock is held until the real free returns, so no new handle can be entered under this address
  // in between.
  Line("kelo_free").h(h).write();
  handles.erase(h);
  REAL(kelo_free, void (*)(kelo_controller*))(h);
}

// Not recorded, since the player frees the strings it receives itself. It touches no shared state
// and so takes no lock.
void kelo_free_string(char* s) noexcept {
  REAL(kelo_free_string, void (*)(char*))(s);
}

// Each macro uses its argument three times: as the name of the wrapper, as the first field of the
// line and as the symbol to look up. The returned string goes to the caller untouched.
#define H_ONLY(name)                                   \
  char* name(kelo_controller* h) noexcept {            \
    std::lock_guard<std::mutex> g(lock);               \
    Line(#name).h(h).write();                          \
    return REAL(name, char* (*)(kelo_controller*))(h); \
  }
#define H_TEXT(name)                                                   \
  char* name(kelo_controller* h, const char* t) noexcept {             \
    std::lock_guard<std::mutex> g(lock);                               \
    Line(#name).h(h).text(t).write();                                  \
    return REAL(name, char* (*)(kelo_controller*, const char*))(h, t); \
  }
#define H_ID(name)                                                   \
  char* name(kelo_controller* h, uint64_t id) noexcept {             \
    std::lock_guard<std::mutex> g(lock);                             \
    Line(#name).h(h).u64(id).write();                                \
    return REAL(name, char* (*)(kelo_controller*, uint64_t))(h, id); \
  }
// Handle, id and text become fields 1, 2 and 3, the positions the player reads for this shape.
#define H_ID_TEXT(name)                                                              \
  char* name(kelo_controller* h, uint64_t id, const char* t) noexcept {              \
    std::lock_guard<std::mutex> g(lock);                                             \
    Line(#name).h(h).u64(id).text(t).write();                                        \
    return REAL(name, char* (*)(kelo_controller*, uint64_t, const char*))(h, id, t); \
  }

// The macro chosen for an export must agree with the table that holds it in the player. An export
// added here but not there makes the player stop at its first line.
H_TEXT(kelo_start)
H_TEXT(kelo_start_free_drive)
H_ONLY(kelo_stop)
H_ID_TEXT(kelo_route_answer)
H_ID(kelo_route_failed)
H_ID_TEXT(kelo_match_answer)
H_ID(kelo_match_failed)
H_TEXT(kelo_set_stops)
H_TEXT(kelo_set_avoid)
H_TEXT(kelo_skip_stop)
H_TEXT(kelo_complete_stop)
H_TEXT(kelo_complete_stops)
H_TEXT(kelo_reopen_stop)
H_ONLY(kelo_accept_faster)
H_ONLY(kelo_reports_off)
H_ONLY(kelo_journal_take)
H_ONLY(kelo_stop_states)
H_ONLY(kelo_stops_left)

char* kelo_update(kelo_controller* h, uint64_t t, double lng, double lat, double speed,
                  double course, double accuracy) noexcept {
  // The time is written in decimal and the five doubles as bits, which fills fields 2 to 7.
  std::lock_guard<std::mutex> g(lock);
  Line("kelo_update").h(h).u64(t).f64(lng).f64(lat).f64(speed).f64(course).f64(accuracy).write();
  return REAL(kelo_update, char* (*)(kelo_controller*, uint64_t, double, double, double, double,
                                     double))(h, t, lng, lat, speed, course, accuracy);
}

char* kelo_tick(kelo_controller* h, int64_t t) noexcept {
  std::lock_guard<std::mutex> g(lock);
  // The time is signed here, so a negative one keeps its minus sign and the player reads it back
  // with stoll.
  Line("kelo_tick").h(h).i64(t).write();
  return REAL(kelo_tick, char* (*)(kelo_controller*, int64_t))(h, t);
}

char* kelo_motion(kelo_controller* h, int64_t t, double yaw, double ax, double ay) noexcept {
  std::lock_guard<std::mutex> g(lock);
  Line("kelo_motion").h(h).i64(t).f64(yaw).f64(ax).f64(ay).write();
  return REAL(kelo_motion, char* (*)(kelo_controller*, int64_t, double, double, double))(h, t, yaw,
                                                                                         ax, ay);
}

char* kelo_choose_alternative(kelo_controller* h, uint32_t index) noexcept {
  std::lock_guard<std::mutex> g(lock);
  Line("kelo_choose_alternative").h(h).u64(index).write();
  return REAL(kelo_choose_alternative, char* (*)(kelo_controller*, uint32_t))(h, index);
}

void kelo_journal(kelo_controller* h, bool on) noexcept {
  std::lock_guard<std::mutex> g(lock);
  // Written as 1 or 0; the player takes "1" as on and anything else as off.
  Line("kelo_journal").h(h).u64(on ? 1 : 0).write();
  REAL(kelo_journal, void (*)(kelo_controller*, bool))(h, on);
}

char* kelo_language_for(const char* locale) noexcept {
  std::lock_guard<std::mutex> g(lock);
  Line("kelo_language_for").text(locale).write();
  return REAL(kelo_language_for, char* (*)(const char*))(locale);
}

char* kelo_route_parse(const char* answer) noexcept {
  std::lock_guard<std::mutex> g(lock);
  // There is no handle in this call, so the text is the first argument field.
  Line("kelo_route_parse").text(answer).write();
  return REAL(kelo_route_parse, char* (*)(const char*))(answer);
}

}  // extern "C"
