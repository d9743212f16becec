# Fuzz targets of the parsers of outside input.
#
#   kor_add_fuzzer(<name>
#       LABELS <labels...>          # the module's labels, for the replay test
#       SOURCES <files...>          # one of them defines LLVMFuzzerTestOneInput
#       [DEPS <targets...>]
#       [SEEDS <kinds...>]          # seed folders made by korv_fuzz_seeds:
#                                   # trailer, metadata, gyro, offset, mjpeg, media, dng,
#                                   # project
#       [SEED_DIRS <folders...>])   # folders of seed inputs kept in the tree
#
# A target lives in its module's fuzz/ folder; inputs that once crashed it are
# kept as files in crashes/<name>/ beside its first source (a few hundred
# bytes each). A target may define LLVMFuzzerInitialize (e.g. to quiet logs).
#
# Ordinary build: <name> is a test program that runs the function once on
# every seed and every kept crash (test "<name>.replay", the module's labels,
# also in the sanitizer pass).
#
# Fuzz build (clang, -DKOR_FUZZ=ON): <name> is a libFuzzer program, and the
# test "<name>.fuzz" (label "fuzz") runs it for KOR_FUZZ_SECONDS (seed
# KOR_FUZZ_SEED) on a corpus
# under the build tree, seeded from the generated camera files. A crash,
# leak, time-out or broken invariant fails the test and leaves the input in
# <build>/fuzz/<name>/artifacts/.
include_guard(GLOBAL)

set(KOR_FUZZ_SECONDS 30 CACHE STRING "Seconds each fuzz target runs in the fuzz tests")
# A fixed seed makes a run repeat the mutations of every earlier run with
# that seed, so a time-bounded run explores a prefix of what a longer one
# did. 0 picks a random seed (for exploring).
set(KOR_FUZZ_SEED 1 CACHE STRING "libFuzzer's -seed for the fuzz tests (0: random)")

# The seed folders, made once from the generated camera files.
set(KOR_FUZZ_SEED_DIR "${PROJECT_BINARY_DIR}/fuzz/seeds")

function(kor_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "LABELS;SOURCES;DEPS;SEEDS;SEED_DIRS" ${ARGN})
  if(NOT KOR_FUZZ AND NOT KOR_BUILD_TESTS)
    return()
  endif()
  list(GET ARG_SOURCES 0 first)
  get_filename_component(fuzz_dir "${first}" DIRECTORY)
  get_filename_component(fuzz_dir "${fuzz_dir}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  set(crashes "${fuzz_dir}/crashes/${name}")
  # fuzz_check.h: the invariant check every target uses.
  set(support "${PROJECT_SOURCE_DIR}/tools/fuzz")
  set(seed_dirs "")
  foreach(kind IN LISTS ARG_SEEDS)
    list(APPEND seed_dirs "${KOR_FUZZ_SEED_DIR}/${kind}")
  endforeach()
  set(kept_seed_dirs "")
  foreach(dir IN LISTS ARG_SEED_DIRS)
    get_filename_component(dir "${dir}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND kept_seed_dirs "${dir}")
  endforeach()

  if(KOR_FUZZ)
    add_executable(${name} ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE "${support}")
    target_link_libraries(${name} PRIVATE ${ARG_DEPS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set(work "${PROJECT_BINARY_DIR}/fuzz/${name}")
    file(MAKE_DIRECTORY "${work}/corpus" "${work}/artifacts")
    set(inputs "${work}/corpus" ${seed_dirs} ${kept_seed_dirs})
    if(EXISTS "${crashes}")
      list(APPEND inputs "${crashes}")
    endif()
    add_test(NAME ${name}.fuzz
      COMMAND ${CMAKE_COMMAND} -E env ${KOR_TEST_ENV} ASAN_OPTIONS=detect_leaks=1
        $<TARGET_FILE:${name}> -seed=${KOR_FUZZ_SEED} -max_total_time=${KOR_FUZZ_SECONDS} -timeout=20 -rss_limit_mb=2560
        -max_len=262144 -print_final_stats=1 -artifact_prefix=${work}/artifacts/ ${inputs}
      WORKING_DIRECTORY "${work}")
    math(EXPR timeout "${KOR_FUZZ_SECONDS} * 3 + 60")
    set_tests_properties(${name}.fuzz PROPERTIES LABELS fuzz TIMEOUT ${timeout})
  else()
    add_executable(${name} ${ARG_SOURCES} "${support}/replay_main.cpp")
    target_include_directories(${name} PRIVATE "${support}")
    target_link_libraries(${name} PRIVATE ${ARG_DEPS})
    target_compile_options(${name} PRIVATE -Wall -Wextra -Wno-unused-parameter)
    set(inputs ${seed_dirs} ${kept_seed_dirs})
    if(EXISTS "${crashes}")
      list(APPEND inputs "${crashes}")
    endif()
    add_test(NAME ${name}.replay
      COMMAND ${CMAKE_COMMAND} -E env ${KOR_TEST_ENV} $<TARGET_FILE:${name}> ${inputs})
    set(labels ${ARG_LABELS} fuzz-replay sanitize)
    set_tests_properties(${name}.replay PROPERTIES LABELS "${labels}" TIMEOUT 300)
    set_property(GLOBAL APPEND PROPERTY KOR_SANITIZE_TESTS ${name})
  endif()
  if(seed_dirs)
    set_property(GLOBAL APPEND PROPERTY KOR_FUZZ_SEEDED_TARGETS ${name})
  endif()
  set_property(GLOBAL APPEND PROPERTY KOR_FUZZ_TARGETS ${name})
endfunction()

# The target `fuzzers`, which builds every fuzz target, and the seeds they
# need (made by tools/fuzz, when tools/ is among the built modules).
function(kor_add_fuzzers_target)
  get_property(targets GLOBAL PROPERTY KOR_FUZZ_TARGETS)
  get_property(seeded GLOBAL PROPERTY KOR_FUZZ_SEEDED_TARGETS)
  add_custom_target(fuzzers)
  if(targets)
    add_dependencies(fuzzers ${targets})
  endif()
  if(TARGET korv_fuzz_seeds_made)
    foreach(target IN LISTS seeded)
      add_dependencies(${target} korv_fuzz_seeds_made)
    endforeach()
  endif()
endfunction()
