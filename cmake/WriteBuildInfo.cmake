string(TIMESTAMP build_time "%Y-%m-%d %H:%M:%S")
execute_process(COMMAND git -C ${SRC} rev-parse HEAD
  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc1)
execute_process(COMMAND git -C ${SRC} rev-list --count HEAD
  OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc2)
if(NOT rc1 EQUAL 0 OR commit STREQUAL "")
  set(commit "unknown")
endif()
if(NOT rc2 EQUAL 0 OR revision STREQUAL "")
  set(revision 0)
endif()
math(EXPR revision "${revision} % 65536")
# Rewritten only when the revision or commit changes, so that a rebuild of an
# unchanged tree does not recompile whatever includes the stamp.
set(content "#pragma once\n#define VORA_BUILD_TIME \"${build_time}\"\n#define VORA_BUILD_REVISION ${revision}\n#define VORA_BUILD_COMMIT \"${commit}\"\n")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
  string(REGEX REPLACE "#define VORA_BUILD_TIME \"[^\"]*\"\n" "" old_stable "${old}")
  string(REGEX REPLACE "#define VORA_BUILD_TIME \"[^\"]*\"\n" "" new_stable "${content}")
  if(old_stable STREQUAL new_stable)
    return()
  endif()
endif()
file(WRITE ${OUT} "${content}")
