# Build stamp logged at start-up: build time, a 16-bit revision number and the
# full commit hash, checked on every build.
add_custom_target(vora_build_info
  COMMAND ${CMAKE_COMMAND}
    -DOUT=${CMAKE_BINARY_DIR}/generated/BuildInfo.h
    -DSRC=${CMAKE_SOURCE_DIR}
    -P ${CMAKE_SOURCE_DIR}/cmake/WriteBuildInfo.cmake
  BYPRODUCTS ${CMAKE_BINARY_DIR}/generated/BuildInfo.h
  VERBATIM)
