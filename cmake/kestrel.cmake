# Build helpers. Sources are collected per folder so that a new file joins its unit's library
# without touching any CMakeLists.txt.

# kestrel_add_library(<name> DIRS <dir>... [EXCLUDE <regex>] [LIBS <lib>...])
# A static library of every .cpp/.c directly inside the given folders (not their subfolders).
function(kestrel_add_library name)
  cmake_parse_arguments(A "" "EXCLUDE" "DIRS;LIBS" ${ARGN})
  set(srcs)
  foreach(dir IN LISTS A_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
    list(APPEND srcs ${found})
  endforeach()
  if(A_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${A_EXCLUDE}")
  endif()
  if(NOT srcs)
    set(srcs ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_LIBS})
endfunction()

# kestrel_add_test_dir(<name> [LIBS <lib>...])
# One GoogleTest program of every .cpp in the calling folder; each test case is its own CTest test.
function(kestrel_add_test_dir name)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    KESTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KESTREL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  target_compile_options(${name} PRIVATE ${KESTREL_TEST_COMPILE_OPTIONS})
  if(KESTREL_PCH_TESTS)
    # GoogleTest's and the standard library's headers are read once per test program, from a
    # precompiled header, instead of once per test file.
    target_precompile_headers(${name} PRIVATE
      <gtest/gtest.h> <algorithm> <cstdint> <cstring> <filesystem> <fstream> <functional> <map>
      <memory> <string> <vector>)
  endif()
  # A device started without a choice opens a window and refuses to run without a display; the
  # tests that want the window (or no choice at all) say so themselves, every other one is
  # headless wherever it runs.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS ${name} ENVIRONMENT KESTREL_DEVICE=headless)
endfunction()

# kestrel_scalar_sources(<file>...)
# The handheld has no SIMD unit: the plain members of the blitters, the picture and movie
# decoders and the mixer are what it runs. These files are compiled with the compiler's
# auto-vectorizers off in every build type, so that what we time and test as "plain" is scalar
# code and not loops the compiler turned into SSE2 behind our back. Call it from the folder whose
# CMakeLists.txt makes the target (source properties are per folder).
function(kestrel_scalar_sources)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(no_vector -fno-vectorize -fno-slp-vectorize)
  else()
    set(no_vector -fno-tree-vectorize -fno-tree-loop-vectorize -fno-tree-slp-vectorize)
  endif()
  set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS ${no_vector})
endfunction()
