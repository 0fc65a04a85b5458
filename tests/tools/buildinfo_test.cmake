# SPDX-License-Identifier: Apache-2.0
# The build-identification source as cmake/BuildInfo.cmake writes it, for two
# builds of one commit in different directories: with DED_REPRODUCIBLE the
# two are the same to the byte, hold the commit's moment in UTC and nothing
# of the machine or the paths; without it, the record keeps the build
# directory and the machine as before.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -P buildinfo_test.cmake
# Each build is a child cmake -P of this script, with -DCHILD=ON.
if(CHILD)
  set(CMAKE_SOURCE_DIR "${SRC}")
  set(CMAKE_BINARY_DIR "${BIN}")
  set(PROJECT_NAME deleteeventdest)
  set(PROJECT_VERSION 1.0.0)
  set(PROJECT_VERSION_MAJOR 1)
  set(CMAKE_SYSTEM_NAME Linux)
  set(CMAKE_SYSTEM_PROCESSOR x86_64)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
  set(CMAKE_CXX_COMPILER_ID GNU)
  set(CMAKE_CXX_COMPILER_VERSION 12.2.0)
  set(CMAKE_CXX_STANDARD 17)
  include(${SOURCE_DIR}/cmake/BuildInfo.cmake)
  ded_write_build_info(${SOURCE_DIR}/module/buildinfo.cpp.in ${BIN}/module/buildinfo.cpp)
  return()
endif()

set(epoch 1798629812) # Wed Dec 30 11:23:32 UTC 2026
function(build out reproducible src bin)
  file(REMOVE_RECURSE ${src} ${bin})
  file(MAKE_DIRECTORY ${src} ${bin})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${epoch} TZ=America/Los_Angeles
            ${CMAKE_COMMAND} -DCHILD=ON -DSOURCE_DIR=${SOURCE_DIR} -DSRC=${src} -DBIN=${bin}
            -DDED_REPRODUCIBLE=${reproducible} -P ${CMAKE_CURRENT_LIST_FILE}
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "writing the build identification failed: ${err}")
  endif()
  file(READ ${bin}/module/buildinfo.cpp text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(failures "")
function(fail what)
  set(failures "${failures}\n  ${what}" PARENT_SCOPE)
endfunction()
# Whether TEXT holds the literal FIELD (WANT ON) or not (WANT OFF).
function(expect text field want what)
  string(FIND "${text}" "${field}" at)
  if(at EQUAL -1 AND want)
    set(failures "${failures}\n  ${what} lacks ${field}" PARENT_SCOPE)
  elseif(NOT at EQUAL -1 AND NOT want)
    set(failures "${failures}\n  ${what} holds ${field}" PARENT_SCOPE)
  endif()
endfunction()

cmake_host_system_information(RESULT nodename QUERY HOSTNAME)
cmake_host_system_information(RESULT release QUERY OS_RELEASE)
file(REMOVE_RECURSE ${WORK_DIR})
build(one ON ${WORK_DIR}/a/sources ${WORK_DIR}/a/sources/build/package)
build(two ON ${WORK_DIR}/elsewhere/other-name ${WORK_DIR}/elsewhere/other-name/out/dir)
if(NOT one STREQUAL two)
  fail("two reproducible builds in different directories differ:\n${one}\n---\n${two}")
endif()
set(what "the reproducible record")
foreach(field "${WORK_DIR}" "\"${nodename}\"" "\"${release}\"" "\"package\"" "\"sources\"")
  expect("${one}" "${field}" OFF "${what}")
endforeach()
# The commit's moment in UTC, though the build's time zone is another.
foreach(field "\"Dec 30 2026\"" "\"11:23:32\"" "\"${epoch}\"" "\"module/buildinfo.cpp\""
              "\"deleteeventdest-1.0.0-20261230\""
              # The layout stays: 18 information and 7 comment strings, each
              # list ended by a null address.
              "info_strings[19]" "comment_strings[8]" "{18, 7, info_strings, comment_strings}")
  expect("${one}" "${field}" ON "${what}")
endforeach()

# A build that is not for a package records where and on what it was built.
build(dev OFF ${WORK_DIR}/dev/src ${WORK_DIR}/dev/src/build/default)
foreach(field "\"default\"" "\"${nodename}\"" "\"${release}\"" "\"src\""
              "\"${WORK_DIR}/dev/src/build/default/module/buildinfo.cpp\"")
  expect("${dev}" "${field}" ON "the development build's record")
endforeach()

if(failures)
  message(FATAL_ERROR "build identification:${failures}")
endif()
