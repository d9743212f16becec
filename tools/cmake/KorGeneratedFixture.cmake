# kor_generated_fixture(<name> ARGS <korv_generate arguments...> [OUTPUT <file name>])
#
# Makes one synthetic camera file in the build tree, once, at build time, by
# running korv_generate. It defines:
#   - the target `<name>` (add it with add_dependencies(<your test> <name>)),
#   - the variable `<name>_PATH` in the caller's scope: the absolute path of
#     the file (its truth sits beside it as <path>.truth.json and
#     <path>.scene.png).
# The file is remade only when the arguments or korv_generate change.
# The root CMakeLists.txt includes this file, so every module may call it
# (korv_generate is looked up when the build is generated; tools/ must be
# among the built modules).
#
#   kor_generated_fixture(fixture_still_korv OUTPUT still.korv ARGS --seed 3 --height 480 --frames 30)
#   kor_add_test(my_test LABELS mine SOURCES my_test.cpp DEPS ...
#                ENV KOR_FIXTURE_STILL=${fixture_still_korv_PATH})
#   add_dependencies(my_test fixture_still_korv)
include_guard(GLOBAL)

function(kor_generated_fixture name)
  cmake_parse_arguments(ARG "" "OUTPUT" "ARGS" ${ARGN})
  if(NOT ARG_OUTPUT)
    set(ARG_OUTPUT "${name}.korv")
  endif()
  set(dir "${PROJECT_BINARY_DIR}/fixtures")
  set(path "${dir}/${ARG_OUTPUT}")
  add_custom_command(
    OUTPUT "${path}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}"
    COMMAND $<TARGET_FILE:korv_generate> --out "${path}" ${ARG_ARGS}
    DEPENDS korv_generate
    COMMENT "Generating camera fixture ${ARG_OUTPUT}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS "${path}")
  set(${name}_PATH "${path}" PARENT_SCOPE)
endfunction()
