# A cross build (./dev.sh windows, ./dev.sh cross) takes the header-only and source-only
# packages from the build machine: nlohmann's JSON header and GoogleTest's
# sources. Only the one header folder is put on the include path, never the
# build machine's /usr/include.
set(dv_cross_include ${CMAKE_BINARY_DIR}/cross-include)
file(MAKE_DIRECTORY ${dv_cross_include})
if(NOT EXISTS ${dv_cross_include}/nlohmann)
  file(CREATE_LINK /usr/include/nlohmann ${dv_cross_include}/nlohmann SYMBOLIC)
endif()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
                      INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${dv_cross_include}
                      INTERFACE_INCLUDE_DIRECTORIES ${dv_cross_include})
set(nlohmann_json_FOUND TRUE)

function(dv_cross_googletest)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endfunction()
