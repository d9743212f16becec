# kor_generated_fixture(<name> ARGS <korv_generate arguments...> [OUTPUT <file name>])
#
# Makes one synthetic camera file in the build tree, once, at build time, by
# running korv_generate. It defines:
#   - the target `<name>` (add it with add_dependencies(<your test> <name>)),
#   - the variable `<name>_PATH` in the caller's scope: the absolute path of
#     the file (its truth sits beside it as <path>.truth.json and
#     <path>.scene.png).
# The file is remade only when the arguments or korv_generate change.
# Several modules may ask for the same file (same OUTPUT and ARGS): it is
# still made once, and each name becomes a target that waits for it. The
# same OUTPUT with other ARGS is an error.
# The root CMakeLists.txt includes this file, so every module may call it
# (korv_generate is looked up when the build is generated; tools/ must be
# among the built modules).
#
#   kor_generated_fixture(fixture_still_korv OUTPUT still.korv ARGS --seed 3 --height 480 --frames 30)
#   kor_add_test(my_test LABELS mine SOURCES my_test.cpp DEPS ...
#                ENV KOR_FIXTURE_STILL=${fixture_still_korv_PATH})
#   add_dependencies(my_test fixture_still_korv)
include_guard(GLOBAL)

# The files depend only on the generator's arguments, so a sanitizer build
# may have them made by an ordinary build's korv_generate, without the
# sanitizers' slowdown (scripts/test points its passes at the main build's).
set(KOR_FIXTURE_GENERATOR "" CACHE FILEPATH
    "korv_generate program that makes the camera fixtures (empty: this build's own)")

function(kor_generated_fixture name)
  cmake_parse_arguments(ARG "" "OUTPUT" "ARGS" ${ARGN})
  if(NOT ARG_OUTPUT)
    set(ARG_OUTPUT "${name}.korv")
  endif()
  set(dir "${PROJECT_BINARY_DIR}/fixtures")
  set(path "${dir}/${ARG_OUTPUT}")
  set(${name}_PATH "${path}" PARENT_SCOPE)

  string(MAKE_C_IDENTIFIER "${ARG_OUTPUT}" key)
  get_property(made_by GLOBAL PROPERTY KOR_FIXTURE_TARGET_${key})
  if(made_by)
    get_property(made_args GLOBAL PROPERTY KOR_FIXTURE_ARGS_${key})
    if(NOT "${made_args}" STREQUAL "${ARG_ARGS}")
      message(FATAL_ERROR "kor_generated_fixture(${name}): ${ARG_OUTPUT} is already made by ${made_by} "
                          "with other arguments (${made_args})")
    endif()
    if(NOT TARGET ${name})
      add_custom_target(${name} ALL)
      add_dependencies(${name} ${made_by})
    endif()
    return()
  endif()
  set_property(GLOBAL PROPERTY KOR_FIXTURE_TARGET_${key} ${name})
  set_property(GLOBAL PROPERTY KOR_FIXTURE_ARGS_${key} "${ARG_ARGS}")

  set(run "")
  if(KOR_FIXTURE_GENERATOR)
    set(generator "${KOR_FIXTURE_GENERATOR}")
  else()
    set(generator korv_generate)
    # In the ThreadSanitizer build the generator is instrumented too; what it
    # reports about the libraries it writes with is no test of ours.
    if(KOR_TSAN)
      set(run ${CMAKE_COMMAND} -E env TSAN_OPTIONS=report_bugs=0)
    endif()
  endif()
  add_custom_command(
    OUTPUT "${path}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}"
    COMMAND ${run} ${generator} --out "${path}" ${ARG_ARGS}
    DEPENDS ${generator}
    COMMENT "Generating camera fixture ${ARG_OUTPUT}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS "${path}")
endfunction()
