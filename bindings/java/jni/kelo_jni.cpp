// The native half of the Java binding: one JNI function per export of kelo.h,
// called by the static methods of dev.kelo.Native.
//
// Texts cross as real UTF-8 in both directions. The JVM's own conversions
// (GetStringUTFChars, NewStringUTF) use "modified UTF-8", which writes NUL as
// two bytes and a supplementary character as two three-byte surrogates: the
// engine would see neither correctly. So Java strings are read as UTF-16 and
// converted here (ASCII without NUL, whose modified UTF-8 is its UTF-8, is
// copied out as it is), and results cross as byte arrays of their UTF-8,
// which the Java side decodes.
//
// A Java string that cannot be handed over whole as a NUL-terminated UTF-8
// text (one holding a lone surrogate or a NUL character) counts as a missing
// text, as a NULL pointer and invalid UTF-8 do for the C functions: the
// command answers its error event ("no stop id", ...) or the failure of the
// request it answers.
//
// Every text a kelo_ function returns is owned by a Returned holder from the
// moment it comes back and freed by it exactly once, also when building the
// Java array fails. No C++ exception leaves this file: running out of memory
// becomes a Java OutOfMemoryError.
#include <jni.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "dev_kelo_Native.h"
#include "kelo.h"

namespace {

kelo_controller* controller(jlong handle) {
  return reinterpret_cast<kelo_controller*>(static_cast<std::intptr_t>(handle));
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// UTF-16 to UTF-8. False for a lone surrogate or a NUL character, which
// cannot pass as a C text.
bool utf16_to_utf8(const std::vector<jchar>& in, std::string& out) {
  out.clear();
  out.reserve(in.size() + in.size() / 2);
  for (std::size_t i = 0; i < in.size(); ++i) {
    char32_t c = in[i];
    if (c == 0) return false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 == in.size() || in[i + 1] < 0xDC00 || in[i + 1] > 0xDFFF) return false;
      c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
    append_utf8(out, c);
  }
  return true;
}

// An input text for a kelo_ function: NULL when the Java string is null or
// cannot pass as UTF-8.
class Text {
 public:
  Text(JNIEnv* env, jstring s) {
    if (s == nullptr) return;
    const jsize length = env->GetStringLength(s);
    // ASCII without NUL: its modified UTF-8 (one byte a character, as NUL
    // takes two there) is its UTF-8, copied straight out of the string.
    if (env->GetStringUTFLength(s) == length) {
      // (Room for the NUL that the JVM writes after the bytes.)
      bytes_.resize(static_cast<std::size_t>(length) + 1);
      env->GetStringUTFRegion(s, 0, length, bytes_.data());
      bytes_.resize(static_cast<std::size_t>(length));
      valid_ = true;
      return;
    }
    std::vector<jchar> chars(static_cast<std::size_t>(length));
    if (!chars.empty()) env->GetStringRegion(s, 0, static_cast<jsize>(chars.size()), chars.data());
    valid_ = utf16_to_utf8(chars, bytes_);
  }
  const char* get() const { return valid_ ? bytes_.c_str() : nullptr; }

 private:
  std::string bytes_;
  bool valid_ = false;
};

// A text returned by a kelo_ function, freed once when the holder goes.
class Returned {
 public:
  explicit Returned(char* text) : text_(text) {}
  ~Returned() { kelo_free_string(text_); }
  Returned(const Returned&) = delete;
  Returned& operator=(const Returned&) = delete;
  const char* get() const { return text_; }

 private:
  char* text_;
};

// A text of the library as a Java byte array of its UTF-8 bytes, which the
// Java side decodes (Java's decoder copies ASCII, nearly all of the library's
// text, straight into a one-byte-a-character string).
jbyteArray java_bytes(JNIEnv* env, const char* text) {
  if (text == nullptr) return nullptr;
  const std::size_t length = std::strlen(text);
  if (length > static_cast<std::size_t>(INT32_MAX)) throw std::bad_alloc();
  const auto n = static_cast<jsize>(length);
  jbyteArray bytes = env->NewByteArray(n);
  if (bytes == nullptr) return nullptr;  // OutOfMemoryError pending
  env->SetByteArrayRegion(bytes, 0, n, reinterpret_cast<const jbyte*>(text));
  return bytes;
}

// Takes over a returned text: the Java string, and the text freed.
jbyteArray take(JNIEnv* env, char* text) {
  const Returned owned(text);
  return java_bytes(env, owned.get());
}

// Runs one call with C++ exceptions turned into a pending Java error; the
// value returned then is never read by the Java caller.
template <class Call>
auto guarded(JNIEnv* env, Call call) noexcept -> decltype(call()) {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    if (!env->ExceptionCheck()) {
      jclass oom = env->FindClass("java/lang/OutOfMemoryError");
      if (oom != nullptr) env->ThrowNew(oom, "kelo: out of memory");
    }
  } catch (...) {
    if (!env->ExceptionCheck()) {
      jclass error = env->FindClass("java/lang/Error");
      if (error != nullptr) env->ThrowNew(error, "kelo: unexpected failure in the JNI shim");
    }
  }
  return decltype(call()){};
}

// The common shape of a command with a text argument.
template <class Fn>
jbyteArray text_command(JNIEnv* env, jlong h, jstring s, Fn fn) {
  return guarded(env, [&] {
    const Text text(env, s);
    return take(env, fn(controller(h), text.get()));
  });
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM*, void*) {
  return JNI_VERSION_1_6;
}

// ---- functions without a controller

JNIEXPORT jbyteArray JNICALL Java_dev_kelo_Native_version(JNIEnv* env, jclass) {
  // Static text: never freed.
  return guarded(env, [&] { return java_bytes(env, kelo_version()); });
}

JNIEXPORT jbyteArray JNICALL Java_dev_kelo_Native_languageFor(JNIEnv* env, jclass, jstring locale) {
  return guarded(env, [&] {
    const Text text(env, locale);
    return take(env, kelo_language_for(text.get()));
  });
}

JNIEXPORT jbyteArray JNICALL Java_dev_kelo_Native_routeParse(JNIEnv* env, jclass, jstring answer) {
  return guarded(env, [&] {
    const Text text(env, answer);
    return take(env, kelo_route_parse(text.get()));
  });
}

// ---- lifetime

JNIEXPORT jlong JNICALL Java_dev_kelo_Native_create(JNIEnv* env, jclass, jstring options) {
  return guarded(env, [&]() -> jlong {
    const Text text(env, options);
    // Unlike kelo_new, options that cannot pass as UTF-8 do not give the
    // defaults: the Java caller gets no controller and an exception.
    if (options != nullptr && text.get() == nullptr) return 0;
    return static_cast<jlong>(reinterpret_cast<std::intptr_t>(kelo_new(text.get())));
  });
}

JNIEXPORT void JNICALL Java_dev_kelo_Native_free(JNIEnv*, jclass, jlong h) {
  kelo_free(controller(h));
}

// ---- commands

JNIEXPORT jbyteArray JNICALL Java_dev_kelo_Native_start(JNIEnv* env, jclass, jlong h,
                                                        jstring params) {
  return text_command(env, h, params, kelo_start);
}

JNIEXPORT jbyteArray JNICALL Java_dev_kelo_Native_startFreeDrive(JNIEnv* env, jclass, jlong h,
                                                                 jstring params) {
  return text_command(env, h, params, kelo_start_free_drive);
}

JNIEXPORT jbyteArray JNICALL Java_dev_kelo_Native_stop(JNIEnv* env, jclass, jlong h) {
  return guarded(env, [&] { return take(env, kelo_stop(controller(h))); });
}

JNIEXPORT jbyteArray JNICALL Java_dev_kelo_Native_update(JNIEnv* env, jclass, jlong h,
                                                         jlong time_ms, jdouble lng, jdouble lat,
                                                         jdouble speed, jdouble course,
                                                         jdouble accuracy) {
  // The time passes bit for bit: the engine reads it back as signed.
  return guarded(env, [&] {
    return take(env, kelo_update(controller(h), static_cast<std::uint64_t>(time_ms), lng, lat,
                                 speed, course, accuracy));
  });
}

JNIEXPORT jbyteArray JNICALL Java_dev_kelo_Native_tick(JNIEnv* env, jclass, jlong h,
                                                       jlong time_ms) {
  return guarded(env, [&] { return take(env, kelo_tick(controller(h), time_ms)); });
}

JNIEXPORT jbyteArray JNICALL Java_dev_kelo_Native_motion(JNIEnv* env, jclass, jlong h,
                                                         jlong time_ms, jdouble yaw_rate,
                                                         jdouble acc_x, jdouble acc_y) {
  return guarded(
      env, [&] { return take(env, kelo_motion(controller(h), time_ms, yaw_rate, acc_x, acc_y)); });
}

JNIEXPORT jbyteArray JNICALL Java_dev_kelo_Native_routeAnswer(JNIEnv* env, jclass, jlong h,
                                                              jlong id, jstring answer) {
  return guarded(env, [&] {
    const Text text(env, answer);
    return take(env, kelo_route_answer(controller(h), static_cast<std::uint64_t>(id), text.get()));
  });
}

JNIEXPORT jbyteArray JNICALL Java_dev_kelo_Native_routeFailed(JNIEnv* env, jclass, jlong h,
                                                              jlong id) {
  return guarded(env, [&] {
    return take(env, kelo_route_failed(controller(h), static_cast<std::uint64_t>(id)));
  });
}

JNIEXPORT jbyteArray JNICALL Java_dev_kelo_Native_matchAnswer(JNIEnv* env, jclass, jlong h,
                                                              jlong id, jstring answer) {
  return guarded(env, [&] {
    const Text text(env, answer);
    return take(env, kelo_match_answer(controller(h), static_cast<std::uint64_t>(id), text.get()));
  });
}

JNIEXPORT jbyteArray JNICALL Java_dev_kelo_Native_matchFailed(JNIEnv* env, jclass, jlong h,
                                                              jlong id) {
  return guarded(env, [&] {
    return take(env, kelo_match_failed(controller(h), static_cast<std::uint64_t>(id)));
  });
}

JNIEXPORT jbyteArray JNICALL Java_dev_kelo_Native_setStops(JNIEnv* env, jclass, jlong h,
                                                           jstring stops) {
  return text_command(env, h, stops, kelo_set_stops);
}

JNIEXPORT jbyteArray JNICALL Java_dev_kelo_Native_setAvoid(JNIEnv* env, jclass, jlong h,
                                                           jstring avoid) {
  return text_command(env, h, avoid, kelo_set_avoid);
}

JNIEXPORT jbyteArray JNICALL Java_dev_kelo_Native_skipStop(JNIEnv* env, jclass, jlong h,
                                                           jstring id) {
  return text_command(env, h, id, kelo_skip_stop);
}

JNIEXPORT jbyteArray JNICALL Java_dev_kelo_Native_completeStop(JNIEnv* env, jclass, jlong h,
                                                               jstring id) {
  return text_command(env, h, id, kelo_complete_stop);
}

JNIEXPORT jbyteArray JNICALL Java_dev_kelo_Native_completeStops(JNIEnv* env, jclass, jlong h,
                                                                jstring ids) {
  return text_command(env, h, ids, kelo_complete_stops);
}

JNIEXPORT jbyteArray JNICALL Java_dev_kelo_Native_reopenStop(JNIEnv* env, jclass, jlong h,
                                                             jstring id) {
  return text_command(env, h, id, kelo_reopen_stop);
}

JNIEXPORT jbyteArray JNICALL Java_dev_kelo_Native_acceptFaster(JNIEnv* env, jclass, jlong h) {
  return guarded(env, [&] { return take(env, kelo_accept_faster(controller(h))); });
}

JNIEXPORT jbyteArray JNICALL Java_dev_kelo_Native_chooseAlternative(JNIEnv* env, jclass, jlong h,
                                                                    jint index) {
  return guarded(env, [&] {
    return take(env, kelo_choose_alternative(controller(h), static_cast<std::uint32_t>(index)));
  });
}

JNIEXPORT jbyteArray JNICALL Java_dev_kelo_Native_reportsOff(JNIEnv* env, jclass, jlong h) {
  return guarded(env, [&] { return take(env, kelo_reports_off(controller(h))); });
}

// ---- journal and queries

JNIEXPORT void JNICALL Java_dev_kelo_Native_journal(JNIEnv*, jclass, jlong h, jboolean on) {
  kelo_journal(controller(h), on != JNI_FALSE);
}

JNIEXPORT jbyteArray JNICALL Java_dev_kelo_Native_journalTake(JNIEnv* env, jclass, jlong h) {
  return guarded(env, [&] { return take(env, kelo_journal_take(controller(h))); });
}

JNIEXPORT jbyteArray JNICALL Java_dev_kelo_Native_stopStates(JNIEnv* env, jclass, jlong h) {
  return guarded(env, [&] { return take(env, kelo_stop_states(controller(h))); });
}

JNIEXPORT jbyteArray JNICALL Java_dev_kelo_Native_stopsLeft(JNIEnv* env, jclass, jlong h) {
  return guarded(env, [&] { return take(env, kelo_stops_left(controller(h))); });
}

}  // extern "C"
