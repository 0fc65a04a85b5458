# SPDX-License-Identifier: Apache-2.0
# Writes the build-identification source from the build machine at configure
# time: date and time in the compiler's __DATE__/__TIME__ forms, the build
# directory, the machine's uname fields, the target platform and the build
# settings. An optional third argument names the command library that the
# record identifies (the project's own library when it is left out).
#
# With DED_REPRODUCIBLE the record depends on the commit alone: its moment is
# SOURCE_DATE_EPOCH (else the commit's date), written in UTC; the source's
# path is the one inside the build tree, the build and component directories
# fixed names, and the machine's release, version and node name the text
# "unrecorded". The compilers see the same SOURCE_DATE_EPOCH, for __DATE__
# and __TIME__ in the trace records, and the libraries are linked with their
# installed run path.
#
# The moment of the build is taken once per build directory and kept in the
# cache, with the machine and settings it was taken for; it is taken again
# only when one of those changes (or SOURCE_DATE_EPOCH names it). So a
# reconfigure that changes nothing writes the same source, which
# configure_file() then leaves untouched, and nothing is rebuilt.

if(DED_REPRODUCIBLE)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(DED_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
  else()
    execute_process(COMMAND git -C "${CMAKE_SOURCE_DIR}" log -1 --format=%ct
                    OUTPUT_VARIABLE DED_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE rc ERROR_QUIET)
    if(NOT rc EQUAL 0)
      set(DED_SOURCE_DATE_EPOCH "")
    endif()
  endif()
  if(NOT DED_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    message(FATAL_ERROR "DED_REPRODUCIBLE needs the moment of the sources: set SOURCE_DATE_EPOCH "
                        "(seconds since the epoch) or build from a git checkout")
  endif()
  set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${DED_SOURCE_DATE_EPOCH})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_C_COMPILER_LAUNCHER})
  # The installed run path from the start: rewriting the build tree's at
  # install time would leave the binaries as long as the build path was.
  set(CMAKE_BUILD_WITH_INSTALL_RPATH ON)
endif()

function(ded_c_string out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "\n" " " value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# The moment of the build, in seconds since the epoch, for the record's
# other fields, whose digest is SETTINGS.
function(ded_build_epoch out settings)
  if(DED_REPRODUCIBLE)
    set(${out} "${DED_SOURCE_DATE_EPOCH}" PARENT_SCOPE)
    return()
  endif()
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(${out} "$ENV{SOURCE_DATE_EPOCH}" PARENT_SCOPE)
    return()
  endif()
  if("${DED_BUILD_INFO_EPOCH}" STREQUAL "" OR
     NOT "${DED_BUILD_INFO_SETTINGS}" STREQUAL "${settings}")
    string(TIMESTAMP now "%s")
    set(DED_BUILD_INFO_EPOCH "${now}" CACHE INTERNAL
        "When the build identification was taken, in seconds since the epoch")
    set(DED_BUILD_INFO_SETTINGS "${settings}" CACHE INTERNAL
        "Digest of the build identification's fields that DED_BUILD_INFO_EPOCH was taken for")
  endif()
  set(${out} "${DED_BUILD_INFO_EPOCH}" PARENT_SCOPE)
endfunction()

function(ded_write_build_info template output)
  set(module "${PROJECT_NAME}")
  if(ARGC GREATER 2)
    set(module "${ARGV2}")
  endif()

  set(source "${output}")
  get_filename_component(builddir "${CMAKE_BINARY_DIR}" NAME)
  get_filename_component(component "${CMAKE_SOURCE_DIR}" NAME)
  cmake_host_system_information(RESULT release QUERY OS_RELEASE)
  cmake_host_system_information(RESULT version QUERY OS_VERSION)
  cmake_host_system_information(RESULT sysname QUERY OS_NAME)
  cmake_host_system_information(RESULT nodename QUERY HOSTNAME)
  cmake_host_system_information(RESULT machine QUERY OS_PLATFORM)
  set(utc "")
  if(DED_REPRODUCIBLE)
    file(RELATIVE_PATH source "${CMAKE_BINARY_DIR}" "${output}")
    set(builddir build)
    set(component "${PROJECT_NAME}")
    set(release unrecorded)
    set(version unrecorded)
    set(nodename unrecorded)
    set(utc UTC)
  endif()
  string(TOLOWER "${CMAKE_SYSTEM_NAME}_${CMAKE_SYSTEM_PROCESSOR}" platform)
  set(major "0${PROJECT_VERSION_MAJOR}")
  string(LENGTH "${major}" majorlen)
  math(EXPR start "${majorlen} - 2")
  string(SUBSTRING "${major}" ${start} 2 major)

  # Every field but the time's; all but the module's and the generated
  # file's go into the cache's key of the moment.
  set(settings "${PROJECT_VERSION}")
  foreach(pair
      "SOURCE;${source}" "BUILDDIR;${builddir}" "RELEASE;${release}"
      "VERSION;${version}" "SYSNAME;${sysname}" "NODENAME;${nodename}"
      "MACHINE;${machine}" "PLATFORM;${platform}" "MAJOR;${major}"
      "COMPONENT;${component}" "MODULE;${module}"
      "SETTING1;CMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}"
      "SETTING2;CXX_COMPILER=${CMAKE_CXX_COMPILER_ID}-${CMAKE_CXX_COMPILER_VERSION}"
      "SETTING3;CXX_STANDARD=${CMAKE_CXX_STANDARD}"
      "SETTING4;SYSTEM_PROCESSOR=${CMAKE_SYSTEM_PROCESSOR}"
      "SETTING5;DED_SANITIZE=${DED_SANITIZE}")
    list(GET pair 0 key)
    list(GET pair 1 value)
    ded_c_string(escaped "${value}")
    set(DED_BI_${key} "${escaped}")
    if(NOT key MATCHES "^(SOURCE|MODULE)$")
      string(APPEND settings "\n${key}=${escaped}")
    endif()
  endforeach()
  string(SHA256 settings "${settings}")
  ded_build_epoch(epoch "${settings}")

  # The time's fields, of that moment, as string(TIMESTAMP) formats it in
  # the build machine's local time (in UTC for a reproducible build).
  set(had_epoch FALSE)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(had_epoch TRUE)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
  string(TIMESTAMP month "%b" ${utc})
  string(TIMESTAMP day "%d" ${utc})
  string(TIMESTAMP year "%Y" ${utc})
  string(REGEX REPLACE "^0" " " day "${day}")
  set(DED_BI_DATE "${month} ${day} ${year}")
  string(TIMESTAMP DED_BI_TIME "%H:%M:%S" ${utc})
  string(TIMESTAMP DED_BI_NUMBER "%s" ${utc})
  string(TIMESTAMP stamp "%Y%m%d" ${utc})
  if(NOT had_epoch)
    unset(ENV{SOURCE_DATE_EPOCH})
  endif()
  ded_c_string(DED_BI_LEVEL "${module}-${PROJECT_VERSION}-${stamp}")

  # Writes the file only when its content changes.
  configure_file("${template}" "${output}" @ONLY)
endfunction()
