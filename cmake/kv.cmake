# Shared build conventions: warnings, sanitizers, tests and benchmarks.

set(KV_WARNINGS -Wall -Wextra)

if(KV_FUZZ)
  # Everything is instrumented for coverage so the fuzzer is guided through
  # the library code too; only the fuzz targets link the fuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(fuzzers)
endif()

if(KV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# A component folder is added once it has its own CMakeLists.txt.
macro(kv_add_component dir)
  if(EXISTS "${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt")
    add_subdirectory(${dir})
  endif()
endmacro()

# kv_library(name SOURCES ... [LIBS ...]): a static library of the project,
# warnings on, with src/ (and the folder itself) on the include path.
function(kv_library name)
  cmake_parse_arguments(L "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  target_compile_options(${name} PRIVATE ${KV_WARNINGS})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  if(L_LIBS)
    target_link_libraries(${name} PUBLIC ${L_LIBS})
  endif()
endfunction()

# Each test case has a time limit of its own, so a hang fails in seconds and
# never holds the suite. A limit is given in seconds of an optimised build,
# a few times what the executable's slowest case takes on a loaded machine;
# the sanitizers and an unoptimised build each slow code up to several-fold,
# so those builds allow more: as much as the tests' own limits for the
# programs they start allow (BUILD_SLOWDOWN in tests/support/child_process.h),
# so a child that hangs is ended by its test, not the test by CTest.
set(KV_TEST_TIMEOUT 5)
set(KV_TEST_TIME_FACTOR 1)
if(KV_SANITIZE OR KV_FUZZ)
  math(EXPR KV_TEST_TIME_FACTOR "${KV_TEST_TIME_FACTOR} * 8")
endif()
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  math(EXPR KV_TEST_TIME_FACTOR "${KV_TEST_TIME_FACTOR} * 4")
endif()

# kv_test(name SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT seconds]): a
# GoogleTest executable whose cases CTest runs one by one (so they run in
# parallel), each within TIMEOUT (default KV_TEST_TIMEOUT), scaled as above.
function(kv_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_compile_options(${name} PRIVATE ${KV_WARNINGS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_definitions(${name} PRIVATE
    KV_TESTDATA_DIR="${KV_TESTDATA_DIR}"
    KV_BINARY_DIR="${CMAKE_BINARY_DIR}"
    KV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT ${KV_TEST_TIMEOUT})
  endif()
  math(EXPR limit "${T_TIMEOUT} * ${KV_TEST_TIME_FACTOR}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${limit} LABELS "${T_LABELS}")
endfunction()

# kv_benchmark(name SOURCES ... [LIBS ...]): a Google Benchmark executable,
# part of the `bench` target. Benchmarks measure; tests never time anything.
function(kv_benchmark name)
  if(NOT KV_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_compile_options(${name} PRIVATE ${KV_WARNINGS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  add_dependencies(bench ${name})
endfunction()

# kv_fuzzer(name SOURCES ... [LIBS ...]): a libFuzzer target, built only
# with -DKV_FUZZ=ON and clang.
function(kv_fuzzer name)
  if(NOT KV_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE ${KV_WARNINGS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(fuzzers ${name})
endfunction()
