# Writes OUT (build_info.cpp) with VERSION, the source revision, BUILD_NUMBER
# and the time of writing. Run on every build; the file is rewritten only
# when the revision, version or build number changes, so an unchanged tree
# rebuilds nothing.
execute_process(COMMAND git -C "${SOURCE_DIR}" rev-parse HEAD
  OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
if(failed OR NOT revision MATCHES "^[0-9a-f]+$")
  set(revision "0000000000000000000000000000000000000000")
endif()
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
  if(old MATCHES "kRevision = \"${revision}\"" AND old MATCHES "kVersion = \"${VERSION}\""
     AND old MATCHES "kBuildNumber = ${BUILD_NUMBER};")
    return()
  endif()
endif()
string(TIMESTAMP when "%b %d %Y %H:%M:%S")
file(WRITE "${OUT}"
  "#include \"utilities/build_info.h\"\n"
  "namespace atelier {\nnamespace build_info {\n"
  "const char* const kVersion = \"${VERSION}\";\n"
  "const char* const kRevision = \"${revision}\";\n"
  "const char* const kBuildTime = \"${when}\";\n"
  "const int kBuildNumber = ${BUILD_NUMBER};\n"
  "const char* const kVersionText = \"Version: ${VERSION}\";\n"
  "const char* const kCommitText = \"Commit: ${revision}\";\n"
  "}  // namespace build_info\n}  // namespace atelier\n")
