# SPDX-License-Identifier: Apache-2.0
# Installs the build into a fresh prefix and runs the installed edhost there:
# it must find the installed libraries and message files by itself. The
# command libraries are in edhost's private directory COMMAND_LIBDIR, none in
# the public LIBDIR; the headers, the build package and the plug-in manual
# page come with the development component alone.
file(REMOVE_RECURSE ${WORK_DIR})
function(install_into prefix)
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} ${ARGN}
                  RESULT_VARIABLE rc OUTPUT_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install ${ARGN} failed: ${rc}")
  endif()
endfunction()

install_into(${WORK_DIR}/prefix)
set(prefix ${WORK_DIR}/prefix)
# The command libraries (COMMANDS, the build's list of them) with their
# message files, and the rules library they share.
foreach(command ${COMMANDS} edhost-rules)
  if(NOT EXISTS ${prefix}/${COMMAND_LIBDIR}/lib${command}.so)
    message(FATAL_ERROR "lib${command}.so is not in edhost's directory ${COMMAND_LIBDIR}")
  endif()
endforeach()
foreach(command ${COMMANDS})
  if(NOT EXISTS ${prefix}/${MESSAGEDIR}/zix${command}Err.xml)
    message(FATAL_ERROR "zix${command}Err.xml is not in edhost's message directory ${MESSAGEDIR}")
  endif()
endforeach()
file(GLOB public ${prefix}/${LIBDIR}/*.so*)
if(public)
  message(FATAL_ERROR "libraries in the public directory ${LIBDIR}: ${public}")
endif()

# The run time without the header, the development files with nothing else.
install_into(${WORK_DIR}/runtime --component runtime)
if(NOT EXISTS ${WORK_DIR}/runtime/bin/edhost OR
   EXISTS ${WORK_DIR}/runtime/${INCLUDEDIR}/deleteeventdest.h)
  message(FATAL_ERROR "the runtime component lacks edhost or holds the header")
endif()
install_into(${WORK_DIR}/dev --component dev)
file(GLOB_RECURSE dev RELATIVE ${WORK_DIR}/dev ${WORK_DIR}/dev/*)
list(SORT dev)
# What command authors build with: the three headers, the CMake package, the
# pkg-config files and the plug-in manual page.
set(expected_dev
  ${INCLUDEDIR}/deleteeventdest.h
  ${INCLUDEDIR}/edhost/plugin.h
  ${INCLUDEDIR}/edhost/rules.h
  ${LIBDIR}/cmake/edhost/EdhostCommand.cmake
  ${LIBDIR}/cmake/edhost/commandexports.map.in
  ${LIBDIR}/cmake/edhost/edhostConfig.cmake
  ${LIBDIR}/cmake/edhost/edhostConfigVersion.cmake
  ${LIBDIR}/pkgconfig/edhost.pc
  ${LIBDIR}/pkgconfig/edhost-rules.pc
  ${MANDIR}/man7/edhost-plugin.7)
list(SORT expected_dev)
if(NOT dev STREQUAL expected_dev)
  message(FATAL_ERROR "the dev component holds\n  ${dev}\nnot\n  ${expected_dev}")
endif()

set(edhost ${prefix}/bin/edhost)
execute_process(COMMAND ${edhost} init ${WORK_DIR}/store.db --sample RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "installed edhost init failed: ${rc}")
endif()
execute_process(COMMAND ${edhost} --store ${WORK_DIR}/store.db deleteeventdest --id 10 --force
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "007I Event destination \"Ticketing gateway\"")
  message(FATAL_ERROR "installed edhost delete: status ${rc}\n${out}\n${err}")
endif()
# A sibling loads libdeleteeventdest.so and libedhost-rules.so through its
# run path, from the private directory.
execute_process(COMMAND ${edhost} --store ${WORK_DIR}/store.db vieweventdest --id 1
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "installed edhost vieweventdest: status ${rc}\n${out}\n${err}")
endif()
