# cmake -DBUILD_DIR=<build tree> -P check.cmake
# The seam's headers compile with the backend's include path; the core's own
# do not, because the compiler cannot find them.
function(build_probe name)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target qx_shell_include_probe_${name}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(status ${status} PARENT_SCOPE)
  set(output "${output}" PARENT_SCOPE)
endfunction()

build_probe(seam)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "a backend source including the seam's headers does not compile:\n${output}")
endif()
build_probe(private)
if(status EQUAL 0)
  message(FATAL_ERROR "a backend source including shell_core/core_app.hpp compiled: "
                      "the core's own headers are on the backend's include path")
endif()
# GCC: "shell_core/core_app.hpp: No such file or directory"; Clang:
# "'shell_core/core_app.hpp' file not found".
if(NOT output MATCHES "shell_core/core_app.hpp(: No such file or directory|' file not found)")
  message(FATAL_ERROR "the private probe failed for another reason than the missing header:\n${output}")
endif()
message(STATUS "the backend's include path has the seam's headers and not the core's own")
