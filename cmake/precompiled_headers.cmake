# The standard headers that the product's sources include most, compiled once for all of its
# libraries: parsing them took most of each source's compile time. The test command's builds
# turn this on (scripts/test, scripts/fuzz); the package's and the Windows builds go without,
# each source compiled with only what it includes, so a source that forgets an include still
# fails to build there (scripts/lint reads the sources without it too).
function(dsvalcpy_precompile_product_headers)
  set(owner dsvalcpy_platform)
  target_precompile_headers(${owner} PRIVATE <algorithm> <array> <chrono> <cstddef> <cstdint>
                            <cstring> <functional> <map> <memory> <optional> <span> <string>
                            <string_view> <utility> <vector>)
  foreach(folder IN LISTS ARGN)
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      # The programs are compiled as position-independent executables, not as libraries
      # are, and have one source each: they go without.
      if(type MATCHES "^(STATIC|SHARED|MODULE)_LIBRARY$" AND NOT target STREQUAL owner)
        target_precompile_headers(${target} REUSE_FROM ${owner})
      endif()
    endforeach()
  endforeach()
endfunction()
