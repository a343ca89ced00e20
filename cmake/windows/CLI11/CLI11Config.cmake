# CLI11 for the Windows build: Debian's headers, copied on their own into the dependency
# folder by scripts/build-windows.
if(NOT TARGET CLI11::CLI11)
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  set_target_properties(CLI11::CLI11 PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${DSVALCPY_WINDOWS_DEPS}/cli11/include)
endif()
set(CLI11_FOUND TRUE)
