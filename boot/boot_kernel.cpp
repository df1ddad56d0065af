// Placeholder main sequence until the real one lands: the least that lets a boot stop here.
#include <stdint.h>

#include <platform/hardware.h>

extern "C" [[noreturn]] void boot_kernel(uint32_t, uint32_t, uint32_t, uint32_t)
{
    halt();
}
