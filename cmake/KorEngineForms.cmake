# The engine and the render library are built in two forms from the same
# sources: the program's (Qt hosting) and the plug-in's (GLFW windows, no
# Qt hosting). One call makes both twins:
#
#   kor_add_form_library(<target>
#       INCLUDE_ROOT <dir>
#       SOURCES <files shared by both forms...>
#       [QT_SOURCES <files...>] [GLFW_SOURCES <files...>]
#       [FORM_DEPS <targets...>]      # twin libraries: <dep> or <dep>_glfw
#       [PRIVATE_FORM_DEPS <targets...>]
#       [PUBLIC_DEPS <targets...>] [PRIVATE_DEPS <targets...>]
#       [QT_DEPS <targets...>] [GLFW_DEPS <targets...>]   # public, one form only
#       [QT_PRIVATE_DEPS <targets...>] [GLFW_PRIVATE_DEPS <targets...>]
#       [QT_AUTOMOC])
#
# <target> is the Qt form, <target>_glfw the GLFW form; the GLFW form is
# compiled with ORYOL_GLFW=1, which picks the back-end headers.

find_package(PkgConfig REQUIRED)
pkg_check_modules(GLFW3 REQUIRED IMPORTED_TARGET glfw3>=3.3)

function(kor_add_form_library target)
  cmake_parse_arguments(ARG "QT_AUTOMOC" "INCLUDE_ROOT"
    "SOURCES;QT_SOURCES;GLFW_SOURCES;FORM_DEPS;PRIVATE_FORM_DEPS;PUBLIC_DEPS;PRIVATE_DEPS;QT_DEPS;GLFW_DEPS;QT_PRIVATE_DEPS;GLFW_PRIVATE_DEPS"
    ${ARGN})
  list(TRANSFORM ARG_FORM_DEPS APPEND _glfw OUTPUT_VARIABLE glfw_form_deps)
  list(TRANSFORM ARG_PRIVATE_FORM_DEPS APPEND _glfw OUTPUT_VARIABLE glfw_private_form_deps)

  kor_add_library(${target}
    INCLUDE_ROOT ${ARG_INCLUDE_ROOT}
    SOURCES ${ARG_SOURCES} ${ARG_QT_SOURCES}
    PUBLIC_DEPS ${ARG_FORM_DEPS} ${ARG_PUBLIC_DEPS} ${ARG_QT_DEPS}
    PRIVATE_DEPS ${ARG_PRIVATE_FORM_DEPS} ${ARG_PRIVATE_DEPS} ${ARG_QT_PRIVATE_DEPS})
  if(ARG_QT_AUTOMOC)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
  endif()

  kor_add_library(${target}_glfw
    INCLUDE_ROOT ${ARG_INCLUDE_ROOT}
    SOURCES ${ARG_SOURCES} ${ARG_GLFW_SOURCES}
    PUBLIC_DEPS ${glfw_form_deps} ${ARG_PUBLIC_DEPS} ${ARG_GLFW_DEPS}
    PRIVATE_DEPS ${glfw_private_form_deps} ${ARG_PRIVATE_DEPS} ${ARG_GLFW_PRIVATE_DEPS})
  target_compile_definitions(${target}_glfw PUBLIC ORYOL_GLFW=1)
endfunction()
