/*
 * The loader's link layout. The raw image is exactly the code, the message block and the kernel
 * stream, in that order, with nothing between them but zero fill; the BSS, the stack and the decoder
 * workspace follow it at link addresses and take no bytes in it. Every boundary below is a symbol
 * whose address the instructions hold as an immediate: nothing is stored in memory or searched for.
 */
#include "cache.h"
#include "memory_map.h"

OUTPUT_FORMAT("elf32-tradbigmips")
ENTRY(startup)

SECTIONS
{
	. = LINK_ADDRESS;

	/* startup first: its first instruction is the image's first byte, where the firmware enters. */
	.text : {
		KEEP(*(.entry))
		*(.text .text.*)
	}

	/*
	 * Every text the loader prints, ordered by the key in its section name; the one-byte NUL buffer
	 * (key 00) comes first, so the block starts with a zero word. Each item is 4-byte aligned, and the
	 * linker fills the bytes between them with zeros.
	 */
	.messages : {
		KEEP(*(SORT_BY_NAME(.rodata.messages.*)))
	}

	/* The kernel stream, placed as it stands, runs from the first 4-byte boundary after the last
	   message to the end of the image; its own end is the only record of where it stops. */
	. = ALIGN(4);
	__stream_start = .;
	.kernel_stream : {
		KEEP(*(.kernel_stream))
	}
	__image_end = .;

	/*
	 * The eight BSS words, at the first line boundary at or after the image end, so that the cache
	 * synchronisation after the relocation, which works on whole lines, ends exactly at the BSS.
	 */
	.bss (NOLOAD) : ALIGN(CACHE_LINE_SIZE) {
		__bss_start = .;
		stream_bytes_left = __bss_start + BSS_STREAM_BYTES_LEFT;
		stream_cursor = __bss_start + BSS_STREAM_CURSOR;
		decoder_state = __bss_start + BSS_DECODER_STATE;
		kernel_size = __bss_start + BSS_KERNEL_SIZE;
		kernel_load_address = __bss_start + BSS_KERNEL_LOAD_ADDRESS;
		. += BSS_SIZE;
		__bss_end = .;
	}
	/* The stack grows down from its top within the 8 KiB above the BSS; the decoder workspace starts at its top. */
	__stack_top = __bss_end + STACK_SIZE;

	/*
	 * Anything else would land in the image between its regions or in memory that startup does not
	 * prepare, so each kind is gathered here, out of the image, and must be empty.
	 */
	.unexpected_rodata (NOLOAD) : { *(.rodata .rodata.*) }
	.unexpected_data (NOLOAD) : { *(.data .data.* .sdata .sdata.* .lit4 .lit8) }
	.unexpected_bss (NOLOAD) : { *(.bss .bss.* .sbss .sbss.* .scommon COMMON) }
	.unexpected_got (NOLOAD) : { *(.got .got.* .got.plt .plt) }
	.unexpected_init (NOLOAD) : { *(.init_array* .fini_array* .ctors* .dtors* .init .fini) }

	/* Nothing reads these at run time. */
	/DISCARD/ : {
		*(.MIPS.abiflags) *(.MIPS.options) *(.reginfo) *(.pdr) *(.mdebug.*) *(.gnu.attributes)
		*(.comment) *(.note*) *(.eh_frame*) *(.gcc_except_table*) *(.rel.dyn) *(.dynamic)
	}
}

ASSERT(startup == LINK_ADDRESS, "startup is not the first instruction of the image")
/* The relocation copies everything up to the BSS; a longer copy would overwrite the image as loaded
   below the link address while it reads it. */
ASSERT(__bss_start - LINK_ADDRESS <= KERNEL_SIZE_LIMIT,
	"the copy to the link address would reach into the image as loaded: the image is too long")
ASSERT(SIZEOF(.unexpected_rodata) == 0,
	"read-only data outside the message block: give each text a MESSAGE_BLOCK_ITEM key")
ASSERT(SIZEOF(.unexpected_data) == 0,
	"initialised data (.data, .sdata): the loader keeps its state in the eight BSS words")
ASSERT(SIZEOF(.unexpected_bss) == 0,
	"BSS variables (.bss, .sbss, common) besides the eight BSS words")
ASSERT(SIZEOF(.unexpected_got) == 0,
	"a GOT or PLT: the loader must be built without PIC and abicalls")
ASSERT(SIZEOF(.unexpected_init) == 0,
	"static constructors or destructors: nothing would run them")
