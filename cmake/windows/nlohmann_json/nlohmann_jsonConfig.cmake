# nlohmann-json for the Windows build: Debian's headers, copied on their own into the
# dependency folder by scripts/build-windows.
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${DSVALCPY_WINDOWS_DEPS}/json/include)
endif()
set(nlohmann_json_FOUND TRUE)
