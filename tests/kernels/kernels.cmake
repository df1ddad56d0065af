# The test kernels, for every test area that boots them (include this file):
#   DEMO_KERNEL   the demo kernel's sealed raw binary, made by the cross build (tests/kernels/board)
#   add_full_size_kernel(<target> <output> <size>)
#                 makes <output> at build time: <size> bytes of the cross toolchain's MIPS libraries,
#                 a stand-in for a kernel with its initramfs, through a target <target>
set(DEMO_KERNEL ${TARGET_BINARY_DIR}/board-kernels/demo-kernel.bin)
set(MAKE_FULL_SIZE_KERNEL ${CMAKE_CURRENT_LIST_DIR}/make-full-size-kernel)

function(add_full_size_kernel target output size)
    add_custom_command(OUTPUT ${output}
        COMMAND ${MAKE_FULL_SIZE_KERNEL} ${output} ${size}
        DEPENDS ${MAKE_FULL_SIZE_KERNEL}
        COMMENT "Making a kernel of ${size} bytes from the cross toolchain's libraries"
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS ${output})
endfunction()
