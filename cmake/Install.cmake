# `cmake --install`: the runtime library with its headers and a package configuration, so a game
# module builds outside this tree with find_package(tkclient) and links tkclient::runtime; the
# launcher and the content tool beside it.
include(CMakePackageConfigHelpers)

install(TARGETS tkruntime EXPORT tkclientTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tkclient)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tkclient
  FILES_MATCHING PATTERN "*.h")
install(FILES ${TK_SETTINGS_HEADER} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tkclient)
install(TARGETS launcher tkcontent RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The installed programs find the runtime beside them.
set_target_properties(launcher tkcontent PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")

set(TK_CONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tkclient)
install(EXPORT tkclientTargets NAMESPACE tkclient:: DESTINATION ${TK_CONFIG_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/tkclientConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tkclientConfig.cmake INSTALL_DESTINATION ${TK_CONFIG_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tkclientConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tkclientConfig.cmake ${PROJECT_BINARY_DIR}/tkclientConfigVersion.cmake
  DESTINATION ${TK_CONFIG_DIR})
