# Helpers shared by every module.
#
#   kor_add_library(<target>
#       INCLUDE_ROOT <dir>            # public include root, e.g. deps/zuv/modules
#       SOURCES <files...>
#       [PUBLIC_DEPS <targets...>] [PRIVATE_DEPS <targets...>])
#
#   kor_add_test(<target>
#       LABELS <labels...>            # module label; add "gl" for tests that draw
#       SOURCES <files...>
#       [DEPS <targets...>] [ENV <VAR=value...>] [TIMEOUT <seconds>]
#       [SANITIZE]                    # also run in the ASan + UBSan build
#       [TSAN])                       # also run in the ThreadSanitizer build (label tsan)
#
# Test programs link GoogleTest's main unless they bring their own.

include(GoogleTest)

function(kor_add_library target)
  cmake_parse_arguments(ARG "" "INCLUDE_ROOT" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT ARG_INCLUDE_ROOT)
    message(FATAL_ERROR "kor_add_library(${target}): INCLUDE_ROOT is required")
  endif()
  get_filename_component(root "${ARG_INCLUDE_ROOT}" ABSOLUTE BASE_DIR "${PROJECT_SOURCE_DIR}")
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC "${root}")
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wno-unused-parameter>)
endfunction()

set(KOR_TEST_ENV
  "ZUV_OPENCL_DEVICE_TYPE=cpu"
  "OPENCV_OPENCL_DEVICE=:CPU:"
  "POCL_CACHE_DIR=${PROJECT_BINARY_DIR}/pocl_cache"
  # Every test process builds its OpenCL programs itself: PoCL crashed now
  # and then on programs another test process had just cached.
  "POCL_KERNEL_CACHE=0"
  "ALSOFT_DRIVERS=null"
  "XDG_DATA_HOME=${PROJECT_BINARY_DIR}/test_home/data"
  "XDG_CONFIG_HOME=${PROJECT_BINARY_DIR}/test_home/config"
  "XDG_CACHE_HOME=${PROJECT_BINARY_DIR}/test_home/cache"
  "XDG_RUNTIME_DIR=${PROJECT_BINARY_DIR}/test_home/runtime"
  # Each build tree's tests keep their scratch files apart (testing::TempDir()).
  "TEST_TMPDIR=${PROJECT_BINARY_DIR}/test_home/tmp"
  # Servers the tests start on loopback are reached directly.
  "no_proxy=127.0.0.1,localhost"
  "NO_PROXY=127.0.0.1,localhost"
)
# The sanitizer options go with the test environment, so a test program
# listing its tests at discovery runs under the same options as its tests.
if(KOR_SANITIZE OR KOR_FUZZ)
  list(APPEND KOR_TEST_ENV
    "ASAN_OPTIONS=detect_leaks=1"
    "UBSAN_OPTIONS=print_stacktrace=1"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp")
endif()
if(KOR_TSAN)
  list(APPEND KOR_TEST_ENV
    "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/tsan.supp halt_on_error=1 second_deadlock_stack=1")
endif()

function(kor_add_test target)
  if(NOT KOR_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "NO_GTEST_MAIN;SANITIZE;TSAN" "TIMEOUT" "LABELS;SOURCES;DEPS;ENV" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  if(ARG_NO_GTEST_MAIN)
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock Threads::Threads)
  else()
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest_main GTest::gmock Threads::Threads)
  endif()
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wno-unused-parameter>)
  set(timeout 120)
  if(ARG_TIMEOUT)
    set(timeout ${ARG_TIMEOUT})
  endif()
  set(labels ${ARG_LABELS})
  if(ARG_SANITIZE)
    list(APPEND labels sanitize)
    set_property(GLOBAL APPEND PROPERTY KOR_SANITIZE_TESTS ${target})
  endif()
  if(ARG_TSAN)
    list(APPEND labels tsan)
    set_property(GLOBAL APPEND PROPERTY KOR_TSAN_TESTS ${target})
  endif()
  file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/test_home/runtime" "${PROJECT_BINARY_DIR}/test_home/tmp")
  # The test environment comes through `cmake -E env`, which runs the test
  # program (discovery included) with these variables set.
  if(TARGET kor_display_hold)
    add_dependencies(${target} kor_display_hold)
  endif()
  set_target_properties(${target} PROPERTIES
    CROSSCOMPILING_EMULATOR "${CMAKE_COMMAND};-E;env;${KOR_TEST_ENV};${ARG_ENV}")
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
    TEST_LIST ${target}_TESTS)
  # Labels and time-out are set after discovery: the discovery script keeps
  # only the first element of a list-valued property. Every test runs while
  # one client holds the test X server open (tools/display_hold). A program
  # that asks for a longer time-out holds longer tests: its tests start first
  # in a parallel run that has no timings of an earlier one yet (COST), so a
  # long test does not start last and hold the run open.
  set(props "${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake")
  file(WRITE "${props}"
    "if(${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${labels}\" TIMEOUT ${timeout}\n"
    "    COST ${timeout} FIXTURES_REQUIRED kor_display)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${props}")
endfunction()

# The test programs marked TSAN, built together by the ThreadSanitizer build.
function(kor_add_tsan_tests_target)
  get_property(tests GLOBAL PROPERTY KOR_TSAN_TESTS)
  add_custom_target(tsan_tests)
  if(tests)
    add_dependencies(tsan_tests ${tests})
  endif()
endfunction()

# The test programs marked SANITIZE, built together by the sanitizer build.
function(kor_add_sanitized_tests_target)
  get_property(tests GLOBAL PROPERTY KOR_SANITIZE_TESTS)
  add_custom_target(sanitized_tests)
  if(tests)
    add_dependencies(sanitized_tests ${tests})
  endif()
endfunction()
