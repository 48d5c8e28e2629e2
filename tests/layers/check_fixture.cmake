# Runs the include check on a small tree with one fault of each kind (core
# and toolkit are siblings; sim may see share, share not sim, as linux sees
# posix) and compares its report line by line. Arguments: -DCHECK=<include_check>.
set(fixture ${CMAKE_CURRENT_LIST_DIR}/fixture)
execute_process(
  COMMAND ${CHECK} src --level toolkit=tui --level core=drive --below core= --level app=app --below app=toolkit,core
          --backend sim --backend usb --backend share --sees sim=share --host host --seam platform/pc.h --seam buildconfig.h --platform platform --entry main
  WORKING_DIRECTORY ${fixture}
  OUTPUT_VARIABLE report RESULT_VARIABLE status)
file(READ ${fixture}/expected.txt expected)
if(NOT status EQUAL 1 OR NOT report STREQUAL expected)
  message(FATAL_ERROR "include check on the fixture: exit status ${status}, report:\n${report}\nexpected exit status 1 and:\n${expected}")
endif()
