# Boots the demo image on the board simulator and follows it into the kernel, showing the console as
# it comes. The demo kernel ends in a halt (the simulator's exit status 10), after its line with the
# result of its self-check; anything else is a failed demo.
#   cmake -DSIMULATOR=vandrel-sim -DIMAGE_DIR=dir -P run-demo.cmake
execute_process(
    COMMAND ${SIMULATOR} ${IMAGE_DIR}/image.elf --symbols ${IMAGE_DIR}/loader-linked.elf --follow-kernel
    RESULT_VARIABLE status
    OUTPUT_VARIABLE console
    ECHO_OUTPUT_VARIABLE)
if(NOT status EQUAL 10 OR NOT console MATCHES "Demo kernel: [^\n]* self-check=passed")
    message(FATAL_ERROR "the demo kernel did not run to its end with its self-check passed (exit status ${status})")
endif()
