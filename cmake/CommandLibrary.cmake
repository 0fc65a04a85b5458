# SPDX-License-Identifier: Apache-2.0
# The event-destination command libraries beside the delete command: each a
# shared library of its own, with its own registration, build identification
# and message file, importing the shared utilities from libdeleteeventdest.so.

# ded_add_command_library(COMMAND SOURCES...): the library lib<COMMAND>.so
# from the command's sources (compiled once into <COMMAND>_objects, which the
# tests link), the registration and build identification compiled for it,
# the kit of what the commands share and the internal library, made by
# edhost_add_command as every command library of edhost is. It exports
# exactly its entry function, cnt1entd, CNT1_entryList, wqbld00 and
# values_list, and binds those names to its own definitions (-Bsymbolic)
# even where another command library's are visible. The message file
# zix<COMMAND>Err.xml beside the sources goes beside the program in the
# build tree and into the installed message directory. The library is
# installed into edhost's private directory, beside libdeleteeventdest.so,
# which its run path ($ORIGIN) finds there.
function(ded_add_command_library command)
  add_library(${command}_objects OBJECT ${ARGN})
  target_include_directories(${command}_objects PUBLIC
    ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR})
  set_target_properties(${command}_objects PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)

  set(generated ${CMAKE_CURRENT_BINARY_DIR}/module)
  ded_write_build_info(${PROJECT_SOURCE_DIR}/module/buildinfo.cpp.in
                       ${generated}/buildinfo.cpp ${command})

  edhost_add_command(NAME ${command}
    SOURCES $<TARGET_OBJECTS:${command}_objects>
            ${PROJECT_SOURCE_DIR}/module/cnt1entd.cpp
            ${PROJECT_SOURCE_DIR}/module/wqbld00.cpp
            ${generated}/buildinfo.cpp
    MESSAGES ${CMAKE_CURRENT_SOURCE_DIR}/zix${command}Err.xml
    LIBRARIES eventdest_commandkit eventdest_internal edhost_rules
    EXPORTS wqbld00 values_list
    NO_INTERFACE_MARKER)
  target_include_directories(${command} PRIVATE
    ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${command} PRIVATE DED_COMMAND=${command})
endfunction()

# ded_read_command_list(VAR FILE): the command names of FILE (one a line;
# blank lines and lines starting with "#" skipped) into VAR, checked to be
# names of folders beside FILE. CMake runs again when FILE changes.
function(ded_read_command_list var file)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(STRINGS ${file} lines)
  get_filename_component(dir ${file} DIRECTORY)
  set(names "")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    if(NOT line MATCHES "^[A-Za-z_][A-Za-z0-9_]*$" OR NOT EXISTS ${dir}/${line}/CMakeLists.txt)
      message(FATAL_ERROR "${file}: '${line}' is not a command folder of ${dir}")
    endif()
    if(line IN_LIST names)
      message(FATAL_ERROR "${file}: '${line}' is named twice")
    endif()
    list(APPEND names ${line})
  endforeach()
  set(${var} ${names} PARENT_SCOPE)
endfunction()
