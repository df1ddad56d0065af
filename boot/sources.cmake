# Sources of the boot sequence. The stream steps also build for the host unit tests;
# the entry and the main sequence only for the board.
set(BOOT_STREAM_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/stream_header.cpp
    ${CMAKE_CURRENT_LIST_DIR}/decompress.cpp)
set(BOOT_TARGET_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/startup.S
    ${CMAKE_CURRENT_LIST_DIR}/boot_kernel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/freestanding.cpp)
# The SDK's decoder, compiled from where Debian's lzma-dev installs it.
set(LZMA_SDK_DIR /usr/include/lzma)
set(LZMA_DECODER_SOURCE ${LZMA_SDK_DIR}/LzmaDec.c)
set(LZMA_DECODER_DEFINITIONS _LZMA_PROB32)
