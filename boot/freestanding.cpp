// The two library routines the loader needs without a C library: the LZMA decoder copies with
// memcpy, and the compiler may turn block moves and clears into calls of either.
#include <string.h>

// The compiler must not recognise these loops as copies and clears: it would turn each into a call
// of itself.
#define LIBRARY_LOOP __attribute__((optimize("no-tree-loop-distribute-patterns")))

extern "C" LIBRARY_LOOP void* memcpy(void* destination, const void* source, size_t length)
{
    unsigned char* to = static_cast<unsigned char*>(destination);
    const unsigned char* from = static_cast<const unsigned char*>(source);
    while (length != 0) {
        *to++ = *from++;
        --length;
    }
    return destination;
}

extern "C" LIBRARY_LOOP void* memset(void* destination, int value, size_t length)
{
    unsigned char* to = static_cast<unsigned char*>(destination);
    const unsigned char byte = static_cast<unsigned char>(value);
    while (length != 0) {
        *to++ = byte;
        --length;
    }
    return destination;
}
