# `cmake --install` as a desktop program under a prefix: the two programs, the menu entry with
# its icon in the theme's sizes, the AppStream data and the catalogue's index file. The name,
# identifier and version are read from the built-in configuration, so they cannot drift apart.
include(GNUInstallDirs)
function(tovenal_config_value out name)
  file(STRINGS ${PROJECT_SOURCE_DIR}/src/config/app_config.hpp line REGEX "k${name} = \"")
  if(NOT line MATCHES "k${name} = \"([^\"]+)\"")
    message(FATAL_ERROR "k${name} not found in src/config/app_config.hpp")
  endif()
  set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()
tovenal_config_value(TOVENAL_PRODUCT_NAME ProductName)
tovenal_config_value(TOVENAL_IDENTIFIER Identifier)
tovenal_config_value(TOVENAL_VERSION Version)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/config/app_config.hpp)
# The day of the build (SOURCE_DATE_EPOCH when set, for a reproducible package).
string(TIMESTAMP TOVENAL_RELEASE_DATE "%Y-%m-%d" UTC)

set(packaging_out ${CMAKE_BINARY_DIR}/packaging)
configure_file(${CMAKE_CURRENT_LIST_DIR}/app.desktop.in ${packaging_out}/${TOVENAL_IDENTIFIER}.desktop @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/app.metainfo.xml.in ${packaging_out}/${TOVENAL_IDENTIFIER}.metainfo.xml @ONLY)

# The icons are the interface's logo scaled when the program is built.
pkg_check_modules(PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
add_executable(tovenal_icon_scale ${PROJECT_SOURCE_DIR}/tools/icon_scale.cpp)
target_link_libraries(tovenal_icon_scale PRIVATE PkgConfig::PIXBUF)
set(logo ${PROJECT_SOURCE_DIR}/web/public/logo.png)
set(icons "")
foreach(size 16 24 32 48 64 128 256)
  set(icon ${packaging_out}/icons/${size}x${size}/apps/${TOVENAL_IDENTIFIER}.png)
  add_custom_command(
    OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_out}/icons/${size}x${size}/apps
    COMMAND tovenal_icon_scale ${logo} ${size} ${icon}
    DEPENDS tovenal_icon_scale ${logo}
    COMMENT "Scaling the logo to a ${size}x${size} icon"
    VERBATIM)
  list(APPEND icons ${icon})
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(tovenal_icons ALL DEPENDS ${icons})

install(TARGETS tovenal tovenal-headless RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${packaging_out}/${TOVENAL_IDENTIFIER}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging_out}/${TOVENAL_IDENTIFIER}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/sql/catalog_indexes.sql DESTINATION ${CMAKE_INSTALL_DATADIR}/tovenal)
