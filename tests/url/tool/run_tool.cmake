# Runs url-parse on INPUT and compares its standard output with EXPECTED.
# Usage: cmake -DTOOL=... -DINPUT=... -DEXPECTED=... -P run_tool.cmake
execute_process(COMMAND "${TOOL}" INPUT_FILE "${INPUT}" OUTPUT_VARIABLE actual RESULT_VARIABLE status)
file(READ "${EXPECTED}" expected)
if(NOT actual STREQUAL expected)
  message(FATAL_ERROR "url-parse output differs.\n--- expected\n${expected}--- actual\n${actual}")
endif()
# The last line is not a string or pair, so the tool must end with status 1.
if(NOT status EQUAL 1)
  message(FATAL_ERROR "url-parse exited with ${status}, expected 1")
endif()
