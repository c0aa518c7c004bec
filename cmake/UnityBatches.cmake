# Unity build: the sources of a target are compiled in batches, one compiler
# run per batch, which cuts the CPU time of a full build (CI's clean clone) to
# a fraction. scripts/unity-batches makes the batches so that names local to a
# file never meet a batch-mate's; the batches follow every edit (the sources
# are configure dependencies), so new files need nothing here.
option(VORA_UNITY_BUILD "Compile sources in batches (unity build)" ON)
set(VORA_UNITY_BATCH_SIZE 8 CACHE STRING "Most source files in one batch of the unity build")
if(VORA_UNITY_BUILD)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
endif()

function(vora_unity_batches target)
  if(NOT VORA_UNITY_BUILD)
    return()
  endif()
  get_target_property(srcs ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(cpps)
  foreach(src IN LISTS srcs)
    if(src MATCHES "\\.cpp$")
      get_filename_component(abs "${src}" ABSOLUTE BASE_DIR "${dir}")
      # A file with definitions of its own (a path of this checkout) keeps them
      # only when it is compiled on its own.
      get_source_file_property(defs "${abs}" TARGET_DIRECTORY ${target} COMPILE_DEFINITIONS)
      if(NOT defs)
        list(APPEND cpps "${abs}")
      endif()
    endif()
  endforeach()
  list(LENGTH cpps count)
  if(count LESS 2)
    return()
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${cpps})
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/unity-batches ${VORA_UNITY_BATCH_SIZE} ${cpps}
    OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "scripts/unity-batches failed for ${target}")
  endif()
  # The batches are our own files, in the build folder, that include their members
  # by paths relative to themselves: a batch compiles to the same bytes in every
  # checkout, so ccache (given paths under the source folder as relative ones)
  # serves a clean clone from what another checkout already built. Each file is
  # rewritten only when its list changes, so an edit rebuilds its own batch alone.
  set(batch_dir ${CMAKE_BINARY_DIR}/unity/${target})
  file(MAKE_DIRECTORY ${batch_dir})
  string(REPLACE "\n" ";" lines "${out}")
  set(groups)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([0-9]+)\\|(.*)$")
      set(group ${CMAKE_MATCH_1})
      set(member "${CMAKE_MATCH_2}")
      if(NOT DEFINED batch_${group})
        list(APPEND groups ${group})
        set(batch_${group} "// Generated: one unity batch of ${target}.\n")
      endif()
      file(RELATIVE_PATH rel ${batch_dir} "${member}")
      string(APPEND batch_${group} "#include \"${rel}\"\n")
      set_source_files_properties("${member}" TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
    endif()
  endforeach()
  foreach(group IN LISTS groups)
    file(CONFIGURE OUTPUT ${batch_dir}/batch_${group}.cpp CONTENT "${batch_${group}}" @ONLY)
    target_sources(${target} PRIVATE ${batch_dir}/batch_${group}.cpp)
  endforeach()
  # Files without a batch (those that must stay alone) are compiled one by one.
  # GCC warns about unnamed-namespace types used by classes of an included
  # file, taking it for a header; in a batch every source is an included file.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()
