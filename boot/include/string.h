/* The loader links no C library: this header declares the two routines that it provides itself
   (boot/freestanding.cpp) for the LZMA decoder and for the compiler's own block moves. */
#ifndef VANDREL_STRING_H
#define VANDREL_STRING_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void* memcpy(void* destination, const void* source, size_t length);
void* memset(void* destination, int value, size_t length);

#ifdef __cplusplus
}
#endif

#endif
