# Helpers shared by the parts of the build.

# Output layout: programs in bin/, the app library in bin/lib/ (the host's run path is $ORIGIN/lib).
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(VORN_APP_LIBRARY_DIR ${CMAKE_BINARY_DIR}/bin/lib)

# Imported pkg-config targets, created once on first use: vorn_pkg(gtk3 gtk+-3.0) gives PkgConfig::gtk3.
function(vorn_pkg name module)
  if(NOT TARGET PkgConfig::${name})
    pkg_check_modules(${name} REQUIRED IMPORTED_TARGET GLOBAL ${module})
  endif()
endfunction()

# A component of libapp.so: a position-independent static library that app/CMakeLists.txt links
# into the shared library. Usage: vorn_app_component(app_core SOURCES ... LIBS ...).
function(vorn_app_component name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  set_property(GLOBAL APPEND PROPERTY VORN_APP_COMPONENTS ${name})
endfunction()
