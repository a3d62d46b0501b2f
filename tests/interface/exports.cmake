# Checks that the shared library's dynamic symbol table defines exactly the
# 29 kelo_ functions and no other symbol of ours.
set(expected
  kelo_accept_faster kelo_choose_alternative kelo_complete_stop kelo_complete_stops
  kelo_free kelo_free_string kelo_journal kelo_journal_take kelo_language_for
  kelo_match_answer kelo_match_failed kelo_motion kelo_new kelo_reopen_stop
  kelo_reports_off kelo_route_answer kelo_route_failed kelo_route_parse kelo_set_avoid
  kelo_set_stops kelo_skip_stop kelo_start kelo_start_free_drive kelo_stop
  kelo_stop_states kelo_stops_left kelo_tick kelo_update kelo_version)
execute_process(COMMAND nm -D --defined-only ${LIB} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(found)
foreach(line ${lines})
  string(REGEX MATCH "[^ ]+$" sym "${line}")
  if(sym STREQUAL "")
    continue()
  endif()
  # Sanitizer runtimes may add their own hooks in instrumented builds.
  if(sym MATCHES "^__(asan|ubsan|sanitizer|lsan)" OR sym MATCHES "^_(init|fini)$")
    continue()
  endif()
  list(APPEND found ${sym})
endforeach()
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "exported symbols differ.\nexpected: ${expected}\nfound: ${found}")
endif()
list(LENGTH found n)
message(STATUS "${n} exports, as expected")
