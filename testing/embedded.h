// Files built into a program, so that it needs no files at run time. The
// build writes the table with kelo_embed_files (cmake/embed.cmake).
#pragma once

#include <cstddef>
#include <string_view>

namespace kelo::test {

struct EmbeddedFile {
  const char* name;  // the file's name, without its folder
  const unsigned char* data;
  std::size_t size;
  std::string_view text() const { return {reinterpret_cast<const char*>(data), size}; }
};

}  // namespace kelo::test
