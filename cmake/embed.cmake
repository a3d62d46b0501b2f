# kelo_embed_files(OUTPUT <file.cpp> NAMESPACE <ns> NAME <name> FILES <file>...)
#
# Writes a C++ source, when the build is configured, that defines
#   namespace <ns> { extern const std::span<const kelo::test::EmbeddedFile> <name>; }
# holding the bytes of each file (testing/embedded.h), in the order given, so
# that a program needs no files at run time. Configuring runs again when one
# of the files changes; the source is rewritten only when its text changes.
function(kelo_embed_files)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "OUTPUT;NAMESPACE;NAME" "FILES")
  if(NOT arg_OUTPUT OR NOT arg_NAMESPACE OR NOT arg_NAME OR NOT arg_FILES)
    message(FATAL_ERROR "kelo_embed_files: OUTPUT, NAMESPACE, NAME and FILES are needed")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${arg_FILES})
  set(arrays "")
  set(table "")
  set(i 0)
  foreach(f IN LISTS arg_FILES)
    get_filename_component(fname ${f} NAME)
    file(READ ${f} hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(APPEND arrays "const unsigned char file${i}[] = {${bytes}};\n")
    string(APPEND table "    {\"${fname}\", file${i}, sizeof file${i}},\n")
    math(EXPR i "${i} + 1")
  endforeach()
  file(CONFIGURE OUTPUT ${arg_OUTPUT} @ONLY CONTENT
"// Written by kelo_embed_files (cmake/embed.cmake) when the build is configured.
#include <span>

#include \"testing/embedded.h\"

namespace @arg_NAMESPACE@ {
namespace {
@arrays@const kelo::test::EmbeddedFile files[] = {
@table@};
}  // namespace
extern const std::span<const kelo::test::EmbeddedFile> @arg_NAME@;
const std::span<const kelo::test::EmbeddedFile> @arg_NAME@{files};
}  // namespace @arg_NAMESPACE@
")
endfunction()
