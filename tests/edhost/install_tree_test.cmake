# Installs the build into a fresh prefix and runs the installed edhost there:
# it must find the installed library and message file by itself.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
set(edhost ${WORK_DIR}/prefix/bin/edhost)
execute_process(COMMAND ${edhost} init ${WORK_DIR}/store.db --sample RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "installed edhost init failed: ${rc}")
endif()
execute_process(COMMAND ${edhost} --store ${WORK_DIR}/store.db deleteeventdest --id 10 --force
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "007I Event destination \"Ticketing gateway\"")
  message(FATAL_ERROR "installed edhost delete: status ${rc}\n${out}\n${err}")
endif()
