# `cmake --install` as a desktop program under a prefix: the two programs, the menu entry with
# its icon in the theme's sizes, the AppStream data, the catalogue's index file and the
# uninstaller with the prefix's own list of what was installed there. The name,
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
# The release date is the day of the last commit, so two builds of one commit write the same
# data; SOURCE_DATE_EPOCH, when set, comes first, and a tree outside git takes the day it is built.
find_package(Git QUIET)
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE git_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(commit_time MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} ${commit_time})
    string(TIMESTAMP TOVENAL_RELEASE_DATE "%Y-%m-%d" UTC)
    unset(ENV{SOURCE_DATE_EPOCH})
  endif()
  # A new commit or checkout configures again, so the date follows it.
  if(EXISTS "${git_dir}/logs/HEAD")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${git_dir}/logs/HEAD")
  endif()
endif()
if(NOT TOVENAL_RELEASE_DATE)
  string(TIMESTAMP TOVENAL_RELEASE_DATE "%Y-%m-%d" UTC)
endif()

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
install(PROGRAMS ${CMAKE_CURRENT_LIST_DIR}/uninstall.sh DESTINATION ${CMAKE_INSTALL_DATADIR}/tovenal)

# Last, so it sees every file: the list the uninstaller reads lives in the prefix itself, where
# a later install elsewhere (the tests' own among them) cannot rewrite it. Paths are relative to
# the prefix, also when DESTDIR stages a package. A list already there is kept in it, so files
# an earlier version put in the same prefix are removed as well.
install(CODE [[
  set(tovenal_list "share/tovenal/install_manifest.txt")
  set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  set(ours "")
  if(EXISTS "${root}/${tovenal_list}")
    file(STRINGS "${root}/${tovenal_list}" ours)
  endif()
  # CMake lists the files without DESTDIR.
  foreach(path IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    file(RELATIVE_PATH rel "${CMAKE_INSTALL_PREFIX}" "${path}")
    list(APPEND ours "${rel}")
  endforeach()
  list(APPEND ours "${tovenal_list}")
  list(REMOVE_DUPLICATES ours)
  list(SORT ours)
  list(JOIN ours "\n" text)
  file(WRITE "${root}/${tovenal_list}" "${text}\n")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_PREFIX}/${tovenal_list}")
  message(STATUS "Listed for the uninstaller: ${root}/${tovenal_list}")
]])
