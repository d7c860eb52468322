# Included by scripts/build-windows-deps.sh into libtorrent's own project: the
# sources that cannot share a unity batch (same names in anonymous namespaces)
# are compiled on their own.
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _skelvan_lt_unity_exclusions)
function(_skelvan_lt_unity_exclusions)
  set(alone)
  list(TRANSFORM alone PREPEND ${CMAKE_SOURCE_DIR}/src/)
  if(alone)
    set_source_files_properties(${alone} DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()
