# SPDX-License-Identifier: Apache-2.0
# edhost_add_command: builds, exports and installs one command library of
# edhost and its message file. The same file serves the project's own command
# libraries and, installed with the edhost CMake package, everyone else's.
#
#   edhost_add_command(NAME name SOURCES source... MESSAGES file
#                      [LIBRARIES library...] [EXPORTS symbol...]
#                      [NO_INTERFACE_MARKER])
#
# NAME     the command's name: the library is lib<name>.so, its entry
#          function must be named <name> (C linkage), and the message file is
#          installed as zix<name>Err.xml, the name edhost looks for first.
# SOURCES  the library's sources; they define cnt1entd and the entry list
#          CNT1_entryList (see edhost/plugin.h).
# MESSAGES the command's message file (edhost-plugin(7)).
# LIBRARIES other libraries the library links, before libdeleteeventdest.so.
# EXPORTS  names the library exports besides <name>, cnt1entd,
#          CNT1_entryList and the interface marker.
# NO_INTERFACE_MARKER
#          do not define edhost_plugin_magic; without it the helper defines
#          the marker for the interface of the header it builds with, so the
#          sources must not define it themselves.
#
# The library links the target edhost::command: the plug-in header,
# libdeleteeventdest.so and hidden symbols. Its dynamic symbol table defines
# exactly the names above (a version script), binds them to its own
# definitions (-Bsymbolic) even where libdeleteeventdest.so, which every
# command library links, defines names of the same kind, and leaves the
# host's services for edhost. Its run path ($ORIGIN) finds
# libdeleteeventdest.so beside it in edhost's command directory.
#
# Where things go, from these variables (the package and the project set
# them; a project may set them before the call):
#   EDHOST_COMMAND_DESTINATION  the install directory of the library
#   EDHOST_MESSAGE_DESTINATION  the install directory of the message file
#   EDHOST_COMMAND_COMPONENT    the install component (default: unset)
#   EDHOST_BUILD_MESSAGE_DIR    where the message file is copied in the build
#                               tree (default: <build>/messages), for
#                               edhost --messages
#   EDHOST_COMMAND_OUTPUT_DIRECTORY  the library's place in the build tree
#                               (default: CMake's)
include_guard(GLOBAL)

set(_edhost_command_dir ${CMAKE_CURRENT_LIST_DIR})

function(edhost_add_command)
  cmake_parse_arguments(PARSE_ARGV 0 arg "NO_INTERFACE_MARKER" "NAME;MESSAGES" "SOURCES;LIBRARIES;EXPORTS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "edhost_add_command: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  set(name ${arg_NAME})
  # The entry name holds at most 39 bytes and a NUL; the name is a C
  # identifier, since it is the entry function's too.
  string(LENGTH "${name}" length)
  if(NOT name MATCHES "^[A-Za-z_][A-Za-z0-9_]*$" OR length GREATER 39)
    message(FATAL_ERROR
      "edhost_add_command: NAME '${name}' is not a C identifier of 1 to 39 characters")
  endif()
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "edhost_add_command(${name}): no SOURCES")
  endif()
  if(NOT arg_MESSAGES)
    message(FATAL_ERROR "edhost_add_command(${name}): no MESSAGES file")
  endif()
  if(NOT TARGET edhost::command)
    message(FATAL_ERROR "edhost_add_command(${name}): no target edhost::command; "
                        "find_package(edhost CONFIG) first")
  endif()
  foreach(where EDHOST_COMMAND_DESTINATION EDHOST_MESSAGE_DESTINATION)
    if(NOT DEFINED ${where})
      message(FATAL_ERROR "edhost_add_command(${name}): ${where} is not set")
    endif()
  endforeach()

  set(generated ${CMAKE_CURRENT_BINARY_DIR}/edhost_command_${name})
  set(sources ${arg_SOURCES})
  set(exports ${name} cnt1entd CNT1_entryList ${arg_EXPORTS})
  if(NOT arg_NO_INTERFACE_MARKER)
    # In the language the project compiles, C where it can.
    get_property(languages GLOBAL PROPERTY ENABLED_LANGUAGES)
    if("C" IN_LIST languages)
      set(marker ${generated}/interface_marker.c)
    else()
      set(marker ${generated}/interface_marker.cpp)
    endif()
    file(CONFIGURE OUTPUT ${marker} CONTENT
      "/* The interface this library was built for, checked by edhost at load. */\n#include <edhost/plugin.h>\n\nEDHOST_PLUGIN_MAGIC_BLOCK;\n")
    list(APPEND sources ${marker})
    list(APPEND exports edhost_plugin_magic)
  endif()
  list(JOIN exports ";\n    " EDHOST_COMMAND_EXPORTS)
  configure_file(${_edhost_command_dir}/commandexports.map.in ${generated}/exports.map @ONLY)

  add_library(${name} SHARED ${sources})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} edhost::command)
  target_link_options(${name} PRIVATE -Wl,--version-script=${generated}/exports.map)
  set_target_properties(${name} PROPERTIES
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${generated}/exports.map
    INSTALL_RPATH "$ORIGIN")
  if(DEFINED EDHOST_COMMAND_OUTPUT_DIRECTORY)
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY
                                             ${EDHOST_COMMAND_OUTPUT_DIRECTORY})
  endif()

  # The message file under the name edhost looks for, in the build tree too.
  get_filename_component(messages ${arg_MESSAGES} ABSOLUTE)
  set(message_name zix${name}Err.xml)
  if(DEFINED EDHOST_BUILD_MESSAGE_DIR)
    set(build_messages ${EDHOST_BUILD_MESSAGE_DIR})
  else()
    set(build_messages ${CMAKE_BINARY_DIR}/messages)
  endif()
  add_custom_command(OUTPUT ${build_messages}/${message_name}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${messages} ${build_messages}/${message_name}
    DEPENDS ${messages}
    COMMENT "Copying message file ${message_name}")
  add_custom_target(${name}_messages ALL DEPENDS ${build_messages}/${message_name})
  add_dependencies(${name} ${name}_messages)

  set(component "")
  if(DEFINED EDHOST_COMMAND_COMPONENT)
    set(component COMPONENT ${EDHOST_COMMAND_COMPONENT})
  endif()
  install(TARGETS ${name} LIBRARY DESTINATION ${EDHOST_COMMAND_DESTINATION} ${component})
  install(FILES ${messages} DESTINATION ${EDHOST_MESSAGE_DESTINATION} RENAME ${message_name}
          ${component})
endfunction()

# edhost_command_interface(TARGET LIBRARY INCLUDE_DIR): gives the interface
# target TARGET what a command library compiles and links with: the plug-in
# header's directory, the link to LIBRARY (libdeleteeventdest.so), hidden
# symbols, and its own definitions bound first. The project's edhost::command
# and the installed package's are made by this one function.
function(edhost_command_interface target library include_dir)
  set_property(TARGET ${target} APPEND PROPERTY INTERFACE_INCLUDE_DIRECTORIES ${include_dir})
  set_property(TARGET ${target} APPEND PROPERTY INTERFACE_LINK_LIBRARIES ${library})
  set_property(TARGET ${target} APPEND PROPERTY INTERFACE_COMPILE_OPTIONS
    $<$<COMPILE_LANGUAGE:C,CXX>:-fvisibility=hidden>
    $<$<COMPILE_LANGUAGE:CXX>:-fvisibility-inlines-hidden>)
  set_property(TARGET ${target} APPEND PROPERTY INTERFACE_LINK_OPTIONS -Wl,-Bsymbolic)
endfunction()
