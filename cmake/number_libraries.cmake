# Dragonbox (the shortest digits of a double) and fast_float (number text read
# correctly rounded), both headers only, used inside the engine only. Found as
# installed packages; with KELO_FETCH_DEPENDENCIES=ON the pinned releases
# below are downloaded instead when they are missing (off by default: a build
# downloads nothing unless asked to).
#
# A local copy serves as well as the download, which is how a build without
# network is pointed at one: -DFETCHCONTENT_SOURCE_DIR_KELO_DRAGONBOX=DIR
# (DIR/include/dragonbox/dragonbox.h) and -DFETCHCONTENT_SOURCE_DIR_KELO_FAST_FLOAT=DIR
# (DIR/include/fast_float/fast_float.h), or KELO_DRAGONBOX_URL and
# KELO_FAST_FLOAT_URL naming another copy of the release archives.
option(KELO_FETCH_DEPENDENCIES
  "Download Dragonbox and fast_float (pinned releases) when they are not installed" OFF)
set(KELO_DRAGONBOX_VERSION 1.1.3)
set(KELO_FAST_FLOAT_VERSION 3.9.0)
set(KELO_DRAGONBOX_URL
  "https://github.com/jk-jeon/dragonbox/archive/refs/tags/${KELO_DRAGONBOX_VERSION}.tar.gz"
  CACHE STRING "Where KELO_FETCH_DEPENDENCIES takes Dragonbox's release archive from")
set(KELO_FAST_FLOAT_URL
  "https://github.com/fastfloat/fast_float/archive/refs/tags/v${KELO_FAST_FLOAT_VERSION}.tar.gz"
  CACHE STRING "Where KELO_FETCH_DEPENDENCIES takes fast_float's release archive from")

# The archives' checksums, when a build wants the download checked
# (SHA256=<hex>): none is recorded here, as the releases were not fetched
# where this file was written.
set(KELO_DRAGONBOX_URL_HASH "" CACHE STRING "URL_HASH of Dragonbox's archive (e.g. SHA256=...)")
set(KELO_FAST_FLOAT_URL_HASH "" CACHE STRING "URL_HASH of fast_float's archive (e.g. SHA256=...)")

find_package(dragonbox 1.1 CONFIG QUIET)
find_package(FastFloat CONFIG QUIET)

set(KELO_NUMBER_LIBRARIES "")
set(kelo_missing "")
if(dragonbox_FOUND)
  list(APPEND KELO_NUMBER_LIBRARIES dragonbox::dragonbox)
else()
  list(APPEND kelo_missing dragonbox)
endif()
if(FastFloat_FOUND)
  list(APPEND KELO_NUMBER_LIBRARIES FastFloat::fast_float)
else()
  list(APPEND kelo_missing fast_float)
endif()

if(kelo_missing AND NOT KELO_FETCH_DEPENDENCIES)
  list(JOIN kelo_missing " and " kelo_missing_text)
  message(FATAL_ERROR
    "kelo: ${kelo_missing_text} not found. kelo needs two libraries of headers only for "
    "number text, Dragonbox (1.1 or newer) and fast_float. Install them:\n"
    "  Debian, Ubuntu:  apt-get install libdragonbox-dev libfast-float-dev\n"
    "  Homebrew:        brew install fast_float\n"
    "  vcpkg:           vcpkg install dragonbox fast-float\n"
    "and, when they are in a prefix CMake does not search, pass -DCMAKE_PREFIX_PATH=<prefix>.\n"
    "Or, where a package manager has none, let the build download the pinned releases: "
    "-DKELO_FETCH_DEPENDENCIES=ON "
    "(docs/install.md).")
endif()

if(kelo_missing)
  include(FetchContent)
  if(POLICY CMP0135)
    cmake_policy(SET CMP0135 NEW)  # files extracted from an archive get the time of extraction
  endif()
  # Only the headers are used: SOURCE_SUBDIR names a folder the archives do
  # not have, so that their own CMake projects are not added to the build.
  foreach(lib IN LISTS kelo_missing)
    if(lib STREQUAL "dragonbox")
      set(name kelo_dragonbox)
      set(url ${KELO_DRAGONBOX_URL})
      set(hash ${KELO_DRAGONBOX_URL_HASH})
      set(header dragonbox/dragonbox.h)
    else()
      set(name kelo_fast_float)
      set(url ${KELO_FAST_FLOAT_URL})
      set(hash ${KELO_FAST_FLOAT_URL_HASH})
      set(header fast_float/fast_float.h)
    endif()
    message(STATUS "kelo: ${lib} not installed; fetching it (KELO_FETCH_DEPENDENCIES) from ${url}")
    set(hash_args "")
    if(hash)
      set(hash_args URL_HASH ${hash})
    endif()
    FetchContent_Declare(${name} URL ${url} ${hash_args} SOURCE_SUBDIR kelo-uses-the-headers-only)
    FetchContent_MakeAvailable(${name})
    set(include_dir ${${name}_SOURCE_DIR}/include)
    if(NOT EXISTS ${include_dir}/${header})
      message(FATAL_ERROR "kelo: the fetched ${lib} has no include/${header} (in ${${name}_SOURCE_DIR})")
    endif()
    add_library(${name} INTERFACE)
    target_include_directories(${name} SYSTEM INTERFACE ${include_dir})
    list(APPEND KELO_NUMBER_LIBRARIES ${name})
    message(STATUS "kelo: ${lib} from ${include_dir}")
  endforeach()
endif()
