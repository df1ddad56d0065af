// Every text the loader prints stands once in the message block, right after the code. Each item is
// placed by its key (two digits) in the order the linker script sorts them, on a 4-byte boundary,
// with the zero fill the linker puts between them.
#pragma once

#define MESSAGE_BLOCK_ITEM(key) __attribute__((section(".rodata.messages." #key), aligned(4), used))
