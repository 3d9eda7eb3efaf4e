# Fails when web/package.json names another version than CMake's project().
#   cmake -DVERSION=<x.y.z> -DPACKAGE=<web/package.json> -P tools/check-package-version.cmake
file(READ "${PACKAGE}" text)
string(JSON package_version GET "${text}" version)
if(NOT package_version STREQUAL VERSION)
  message(FATAL_ERROR "web/package.json has version ${package_version}, CMakeLists.txt's project() has ${VERSION}")
endif()
message(STATUS "web/package.json agrees: ${VERSION}")
