# kor_embed_text(<target> NAMESPACE <ns> HEADER <path.h> FILES <files...>)
#
# Compiles text files (OpenCL programs, shaders) into <target> as constant
# strings: `extern const char* const <ns>::<stem>;` for each file, declared in
# the generated header <path.h> under the build tree's include root. Editing a
# file re-runs the configure step, which regenerates the strings.
include_guard(GLOBAL)

function(kor_embed_text target)
  cmake_parse_arguments(ARG "" "NAMESPACE;HEADER" "FILES" ${ARGN})
  set(root "${CMAKE_CURRENT_BINARY_DIR}/embedded")
  set(header "${root}/${ARG_HEADER}")
  string(MAKE_C_IDENTIFIER "${ARG_HEADER}" unit)
  set(source "${root}/${unit}.cpp")
  set(decls "")
  set(defs "")
  foreach(file IN LISTS ARG_FILES)
    get_filename_component(path "${file}" ABSOLUTE)
    get_filename_component(stem "${file}" NAME_WE)
    string(MAKE_C_IDENTIFIER "${stem}" stem)
    file(READ "${path}" text)
    string(FIND "${text}" ")kor_text\"" clash)
    if(NOT clash EQUAL -1)
      message(FATAL_ERROR "kor_embed_text: ${file} contains the closing delimiter )kor_text\"")
    endif()
    string(APPEND decls "extern const char* const ${stem};\n")
    string(APPEND defs "const char* const ${stem} = R\"kor_text(${text})kor_text\";\n")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
  endforeach()
  file(CONFIGURE OUTPUT "${header}"
    CONTENT "#pragma once\n// Generated from text files; do not edit.\nnamespace ${ARG_NAMESPACE} {\n${decls}}\n" @ONLY)
  file(CONFIGURE OUTPUT "${source}"
    CONTENT "#include \"${ARG_HEADER}\"\nnamespace ${ARG_NAMESPACE} {\n${defs}}\n" @ONLY)
  target_sources(${target} PRIVATE "${source}")
  target_include_directories(${target} PRIVATE "${root}")
endfunction()
