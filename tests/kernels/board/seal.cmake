# Links the demo kernel and seals it: the last word of its raw image gets the CRC-32 of every byte
# before it, which the kernel computes again at run time. Linking twice, with the seal first 0, keeps
# the sealed bytes out of their own checksum.
#   cmake -DLINKER=ld -DOBJCOPY=objcopy -DLINKER_SCRIPT=f.ld -DOBJECTS=a.o|b.o -DOUTPUT=name -P seal.cmake
# writes name.elf and name.bin.
string(REPLACE "|" ";" objects "${OBJECTS}")

function(link_demo_kernel seal elf bin)
    execute_process(
        COMMAND ${LINKER} -EB -nostdlib -static --gc-sections -T ${LINKER_SCRIPT}
                --defsym=demo_seal_value=${seal} -o ${elf} ${objects}
        COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND ${OBJCOPY} -O binary ${elf} ${bin} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

link_demo_kernel(0 ${OUTPUT}-unsealed.elf ${OUTPUT}-unsealed.bin)
file(READ ${OUTPUT}-unsealed.bin image HEX)
string(LENGTH "${image}" digits)
math(EXPR covered "${digits} / 2 - 4")
if(covered LESS 1)
    message(FATAL_ERROR "demo kernel image too short to seal: ${OUTPUT}-unsealed.bin")
endif()

# The reflected CRC-32 (polynomial 0xedb88320), bit by bit, as the kernel computes it.
set(crc 4294967295)
math(EXPR last "${covered} - 1")
foreach(index RANGE ${last})
    math(EXPR offset "${index} * 2")
    string(SUBSTRING "${image}" ${offset} 2 byte)
    math(EXPR crc "${crc} ^ 0x${byte}")
    foreach(bit RANGE 7)
        math(EXPR crc "(${crc} >> 1) ^ (0xedb88320 & -(${crc} & 1))")
    endforeach()
endforeach()
math(EXPR crc "${crc} ^ 0xffffffff" OUTPUT_FORMAT HEXADECIMAL)

link_demo_kernel(${crc} ${OUTPUT}.elf ${OUTPUT}.bin)

# The second link may differ from the first only in the seal.
file(READ ${OUTPUT}.bin sealed HEX)
math(EXPR seal_offset "${covered} * 2")
string(SUBSTRING "${sealed}" 0 ${seal_offset} sealed_rest)
string(SUBSTRING "${image}" 0 ${seal_offset} image_rest)
string(SUBSTRING "${sealed}" ${seal_offset} -1 sealed_word)
string(SUBSTRING "${crc}" 2 -1 crc_digits)
string(LENGTH "${crc_digits}" crc_length)
while(crc_length LESS 8)
    string(PREPEND crc_digits "0")
    string(LENGTH "${crc_digits}" crc_length)
endwhile()
if(NOT sealed_rest STREQUAL image_rest OR NOT sealed_word STREQUAL crc_digits)
    message(FATAL_ERROR "sealing the demo kernel changed more than its last word")
endif()
file(REMOVE ${OUTPUT}-unsealed.elf ${OUTPUT}-unsealed.bin)
