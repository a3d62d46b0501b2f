# How the library's code is optimized, for a small shared library that is no
# slower: hidden symbols and a section per function and object (the shared
# library's link then drops what no export reaches, and calls stay direct),
# and in Release builds a level by how often the code runs. What every fix
# and every routing answer runs keeps the build type's level; what runs once
# per command or request (reading commands and options, journal replay,
# offers, installing a route, request bodies) is built for size; the rest,
# the C boundary's argument checks among it, at -O2.
target_compile_options(kelo_engine PRIVATE -ffunction-sections -fdata-sections)
set_target_properties(kelo_engine PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

if(MSVC OR EMSCRIPTEN)
  return()  # WebAssembly builds choose their own level (bindings/wasm)
endif()
set(KELO_HOT_SOURCES core/dmath.cpp geo/geodesy.cpp geo/polyline.cpp json/document.cpp
  json/walk.cpp json/writer.cpp tracking/progress.cpp tracking/snap.cpp wire/progress_json.cpp
  wire/route_json.cpp)
set(KELO_COLD_SOURCES controller/commands.cpp controller/journal.cpp controller/offers.cpp
  controller/replay.cpp controller/routing.cpp wire/journal.cpp wire/language.cpp
  wire/match_body.cpp wire/options.cpp)
list(TRANSFORM KELO_HOT_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/engine/src/)
list(TRANSFORM KELO_COLD_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/engine/src/)
set(KELO_WARM_SOURCES ${KELO_ENGINE_SOURCES})
list(REMOVE_ITEM KELO_WARM_SOURCES ${KELO_HOT_SOURCES} ${KELO_COLD_SOURCES})
file(GLOB KELO_BOUNDARY_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/interface/src/*.cpp)
set_source_files_properties(${KELO_COLD_SOURCES} PROPERTIES COMPILE_OPTIONS $<$<CONFIG:Release>:-Os>)
set_source_files_properties(${KELO_WARM_SOURCES} ${KELO_BOUNDARY_SOURCES} PROPERTIES
  COMPILE_OPTIONS $<$<CONFIG:Release>:-O2>)
