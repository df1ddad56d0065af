# Sources of the serial console, shared by the target build and the host unit tests.
set(CONSOLE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/uart.cpp
    ${CMAKE_CURRENT_LIST_DIR}/format_number.cpp
    ${CMAKE_CURRENT_LIST_DIR}/lp_print.cpp)
