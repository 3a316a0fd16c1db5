# What `cmake --install` lays out: the library, its public headers, a CMake package with the imported
# target murmel::murmel, and a pkg-config file. A build off the device also installs the stand-in of the
# logging service, which the library needs at run time.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(MURMEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/murmel)

target_include_directories(murmel INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
if(NOT MURMEL_DEVICE)
  # The stand-in of the logging service is installed beside the library.
  set_target_properties(murmel PROPERTIES INSTALL_RPATH $ORIGIN)
endif()

install(TARGETS murmel EXPORT murmelTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
# The logging service goes into the package too, since the library's link names it.
install(TARGETS kestrel EXPORT murmelTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/murmel DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT development)

install(EXPORT murmelTargets NAMESPACE murmel:: DESTINATION ${MURMEL_CMAKE_DIR} COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/murmelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/murmelConfig.cmake INSTALL_DESTINATION ${MURMEL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/murmelConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/murmelConfig.cmake ${PROJECT_BINARY_DIR}/murmelConfigVersion.cmake
  DESTINATION ${MURMEL_CMAKE_DIR} COMPONENT development)

# The pkg-config file finds the prefix from its own place, so that a copy installed elsewhere works too.
file(RELATIVE_PATH MURMEL_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/murmel.pc.in ${PROJECT_BINARY_DIR}/murmel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/murmel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT development)
