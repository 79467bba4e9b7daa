# Turns the build settings file into a header, so the client and the content tool agree.
set(TK_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
set(TK_SETTINGS_HEADER ${TK_GENERATED_DIR}/TkSettings.h)
add_custom_command(
  OUTPUT ${TK_SETTINGS_HEADER}
  COMMAND ${CMAKE_COMMAND} -DIN=${TK_SETTINGS} -DOUT=${TK_SETTINGS_HEADER}
          -P ${PROJECT_SOURCE_DIR}/cmake/GenerateSettings.cmake
  DEPENDS ${TK_SETTINGS} ${PROJECT_SOURCE_DIR}/cmake/GenerateSettings.cmake
  COMMENT "Generating TkSettings.h from ${TK_SETTINGS}")
add_custom_target(tk_settings_header DEPENDS ${TK_SETTINGS_HEADER})
