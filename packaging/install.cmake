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
# data; SOURCE_DATE_EPOCH, when set, comes first. Only a repository whose top level is this
# source folder counts: a source tarball unpacked inside another repository is not its commit.
# Otherwise the date is the day it is configured.
find_package(Git QUIET)
set(TOVENAL_RELEASE_DATE_FROM "")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  string(TIMESTAMP TOVENAL_RELEASE_DATE "%Y-%m-%d" UTC)
  set(TOVENAL_RELEASE_DATE_FROM "SOURCE_DATE_EPOCH")
elseif(NOT GIT_FOUND)
  set(TOVENAL_RELEASE_DATE_FROM "today: git was not found")
elseif(NOT EXISTS "${PROJECT_SOURCE_DIR}/.git")
  set(TOVENAL_RELEASE_DATE_FROM "today: the source folder is not a git checkout")
else()
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel --absolute-git-dir
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} RESULT_VARIABLE git_failed
                  OUTPUT_VARIABLE git_paths ERROR_VARIABLE git_error OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REPLACE "\n" ";" git_paths "${git_paths}")
  list(APPEND git_paths "" "")
  list(GET git_paths 0 git_top)
  list(GET git_paths 1 git_dir)
  file(REAL_PATH "${PROJECT_SOURCE_DIR}" source_real)
  if(git_failed)
    string(REGEX REPLACE "\n.*" "" git_error "${git_error}")
    set(TOVENAL_RELEASE_DATE_FROM "today: git refused the source folder (${git_error})")
  elseif(NOT git_top STREQUAL source_real)
    set(TOVENAL_RELEASE_DATE_FROM "today: the source folder is not the top of its git repository ${git_top}")
  else()
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(commit_time MATCHES "^[0-9]+$")
      set(ENV{SOURCE_DATE_EPOCH} ${commit_time})
      string(TIMESTAMP TOVENAL_RELEASE_DATE "%Y-%m-%d" UTC)
      unset(ENV{SOURCE_DATE_EPOCH})
      set(TOVENAL_RELEASE_DATE_FROM "the last commit")
    else()
      set(TOVENAL_RELEASE_DATE_FROM "today: the repository has no commit")
    endif()
    # A new commit or checkout configures again, so the date follows it.
    if(EXISTS "${git_dir}/logs/HEAD")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${git_dir}/logs/HEAD")
    endif()
  endif()
endif()
if(NOT TOVENAL_RELEASE_DATE)
  string(TIMESTAMP TOVENAL_RELEASE_DATE "%Y-%m-%d" UTC)
endif()
message(STATUS "Release date ${TOVENAL_RELEASE_DATE}, from ${TOVENAL_RELEASE_DATE_FROM}")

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

# Packagers whose package manager removes the files itself leave the uninstaller and its list out.
option(TOVENAL_INSTALL_UNINSTALLER "Install the uninstaller and the prefix's list of installed files" ON)

# From here on every path is computed from the prefix as CMake resolves it: a relative one
# against the folder the install runs in, and as one path even when it holds a ";".
install(CODE [[
  cmake_path(ABSOLUTE_PATH CMAKE_INSTALL_PREFIX BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE
             OUTPUT_VARIABLE tovenal_prefix)
  string(REGEX REPLACE "(.)/$" "\\1" tovenal_prefix "${tovenal_prefix}")
]])

if(TOVENAL_INSTALL_UNINSTALLER)
  install(PROGRAMS ${CMAKE_CURRENT_LIST_DIR}/uninstall.sh DESTINATION ${CMAKE_INSTALL_DATADIR}/tovenal)
  # Last, so it sees every file: the list the uninstaller reads lives in the prefix itself, where
  # a later install elsewhere (the tests' own among them) cannot rewrite it. Paths are relative
  # to the prefix, also when DESTDIR stages a package. A list already there is kept in it, so
  # files an earlier version put in the same prefix are removed as well.
  install(CODE [[
    set(tovenal_list "share/tovenal/install_manifest.txt")
    set(root "$ENV{DESTDIR}${tovenal_prefix}")
    set(ours "")
    if(EXISTS "${root}/${tovenal_list}")
      file(STRINGS "${root}/${tovenal_list}" ours)
      string(REPLACE "\r" "" ours "${ours}")
    endif()
    # CMake lists the files without DESTDIR, as one list that a ";" in the prefix splits: the
    # pieces are joined again until they form a path under the prefix (ours hold no ";").
    set(path "")
    foreach(piece IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
      if(path STREQUAL "")
        set(path "${piece}")
      else()
        string(APPEND path "\;${piece}")
      endif()
      string(REPLACE "\;" ";" spelled "${path}")
      cmake_path(IS_PREFIX tovenal_prefix "${spelled}" NORMALIZE under)
      if(under)
        cmake_path(RELATIVE_PATH spelled BASE_DIRECTORY "${tovenal_prefix}" OUTPUT_VARIABLE rel)
        list(APPEND ours "${rel}")
        set(path "")
      endif()
    endforeach()
    if(NOT path STREQUAL "")
      message(FATAL_ERROR "Installed outside ${tovenal_prefix}: ${path}")
    endif()
    list(APPEND ours "${tovenal_list}")
    list(REMOVE_ITEM ours "")
    list(REMOVE_DUPLICATES ours)
    list(SORT ours)
    list(JOIN ours "\n" text)
    file(WRITE "${root}/${tovenal_list}" "${text}\n")
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${tovenal_prefix}/${tovenal_list}")
    message(STATUS "Listed for the uninstaller: ${root}/${tovenal_list}")
  ]])
endif()

# GTK trusts a theme's cache over its folders, so a cache that predates our icons hides them.
# Only a cache that exists is renewed: one made where there was none would hide the icons of
# the next program that installs there without renewing it. A staged package leaves it to its
# package manager, and a failure here does not fail the install.
install(CODE [[
  set(theme "${tovenal_prefix}/share/icons/hicolor")
  if("$ENV{DESTDIR}" STREQUAL "" AND EXISTS "${theme}/icon-theme.cache")
    find_program(tovenal_icon_cache_tool gtk-update-icon-cache)
    if(tovenal_icon_cache_tool)
      execute_process(COMMAND "${tovenal_icon_cache_tool}" -q -t -f "${theme}" RESULT_VARIABLE failed
                      OUTPUT_QUIET ERROR_VARIABLE error)
      if(failed)
        string(STRIP "${error}" error)
        message(WARNING "The icon cache of ${theme} could not be updated (${failed}): ${error}")
      else()
        message(STATUS "Updated the icon cache: ${theme}/icon-theme.cache")
      endif()
    endif()
  endif()
]])
