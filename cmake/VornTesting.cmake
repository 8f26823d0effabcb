# Test helpers. Every test carries a TIMEOUT so a hung test costs minutes, never the whole run.
find_package(GTest REQUIRED)

# The virtual display for tests that open windows. xvfb-run -a picks its display number by
# looking for a free one, which races with another xvfb-run starting at the same moment, so every
# test that uses it holds the CTest resource lock "xvfb".
set(VORN_XVFB_RUN xvfb-run -a -s "-screen 0 1920x1080x24")

# vorn_gtest(NAME SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s] [XVFB] [WRAPPER cmd...]
#            [ENV k=v...] [SCREENSHOTS area])
# Builds one GoogleTest program and registers it as one CTest test (with its label = tier).
# WRAPPER runs the test binary through a command (a private D-Bus session, the lab); XVFB runs
# the whole command line on the virtual display, with the display lock. SCREENSHOTS gives the
# program VORN_SCREENSHOT_DIR = build/screenshots/<area>, where every screen test's pictures
# sit together for review.
function(vorn_gtest name)
  cmake_parse_arguments(ARG "XVFB" "TIMEOUT;SCREENSHOTS" "SOURCES;LIBS;LABELS;WRAPPER;ENV" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main ${ARG_LIBS})
  set(wrapper ${ARG_WRAPPER})
  if(ARG_XVFB)
    set(wrapper ${VORN_XVFB_RUN} ${ARG_WRAPPER})
  endif()
  add_test(NAME ${name} COMMAND ${wrapper} $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
  if(ARG_XVFB)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK xvfb)
  endif()
  if(ARG_SCREENSHOTS)
    target_compile_definitions(${name} PRIVATE
      VORN_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots/${ARG_SCREENSHOTS}")
  endif()
  if(ARG_ENV)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ARG_ENV}")
  endif()
endfunction()
