# Test helpers. Every test carries a TIMEOUT so a hung test costs minutes, never the whole run.
find_package(GTest REQUIRED)

# vorn_gtest(NAME SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s] [WRAPPER cmd...] [ENV k=v...])
# Builds one GoogleTest program and registers it as one CTest test (with its label = tier).
# WRAPPER runs the test binary through a command (xvfb-run, a private D-Bus session, the lab).
function(vorn_gtest name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS;WRAPPER;ENV" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main ${ARG_LIBS})
  add_test(NAME ${name} COMMAND ${ARG_WRAPPER} $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
  if(ARG_ENV)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ARG_ENV}")
  endif()
endfunction()
