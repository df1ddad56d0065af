/*
 * startup: the image's entry, its first instruction the image's first byte.
 *
 * The boot firmware jumps here with the boot arguments in a0 to a3, which nothing below reads or
 * writes. Until the final jump this code runs wherever the image was loaded: it branches only
 * relatively, and every absolute address it holds (link address, BSS, stack top) is a data address,
 * valid at any load address. The one run-time address it needs comes from the position probe.
 * No stack and no variable in memory are used; every working value lives in t0 to t9 and ra.
 * Test builds may define one TEST_FAULT_ macro to spoil the cache synchronisation on purpose.
 */
#include "cache.h"
#include "cp0.h"
#include "memory_map.h"

/* The copy moves whole lines: the link address must be a line boundary, as the BSS start is. */
#if LINK_ADDRESS % CACHE_LINE_SIZE != 0
#error "the link address must be a cache line boundary"
#endif

/*
 * The execution hazard barrier, the one Release 2 instruction the loader uses: Release 1 cores run it
 * as a no-op (it is sll $zero, $zero, 3). Everything else is assembled for Release 1, so the assembler
 * refuses any other Release 2 instruction.
 */
	.macro hazard_barrier
	.set push
	.set mips32r2
	ehb
	.set pop
	.endm

	.section .entry, "ax", @progbits
	.set noreorder
	.globl startup
	.type startup, @function
	.ent startup
startup:
	/* Watchpoint 0 off, no software interrupt or deferred watch pending, Count running. */
	mtc0 $zero, CP0_REGISTER(CP0_WATCHLO)
	mtc0 $zero, CP0_REGISTER(CP0_WATCHHI)
	mtc0 $zero, CP0_REGISTER(CP0_CAUSE)

	/* Kernel mode, no exception or error level, interrupts off; every other bit as it was. */
	mfc0 $t0, CP0_REGISTER(CP0_STATUS)
	lui $t1, ST0_CU0 >> 16
	ori $t1, $t1, ST0_KSU_ERL_EXL_IE
	or $t0, $t0, $t1
	xori $t0, $t0, ST0_KSU_ERL_EXL_IE
	mtc0 $t0, CP0_REGISTER(CP0_STATUS)
	hazard_barrier	/* also covers the three writes above */

	mfc0 $t0, CP0_REGISTER(CP0_CONFIG)
	addiu $t1, $zero, ~CONF_K0_MASK
	and $t0, $t0, $t1
	ori $t0, $t0, CONF_K0_WRITE_BACK
	mtc0 $t0, CP0_REGISTER(CP0_CONFIG)
	nop		/* the barrier below serves this write too */

	mtc0 $zero, CP0_REGISTER(CP0_COUNT)
	mtc0 $zero, CP0_REGISTER(CP0_COMPARE)	/* also clears a pending timer interrupt */
	hazard_barrier	/* ends the processor set-up */

	/*
	 * Position probe: the branch-and-link lands on the instruction after its own delay slot and
	 * leaves that instruction's run-time address in ra. The difference to its link address is the
	 * relocation offset, 0 when the image already runs at its link address.
	 */
	lui $t2, %hi(probe_point)
	addiu $t2, $t2, %lo(probe_point)
	bal probe_point
	 nop		/* delay slot */
probe_point:
	subu $t3, $ra, $t2
	beq $t3, $zero, clear_bss
	 nop		/* delay slot */

	/*
	 * Copy the image word by word to the link address, up to the BSS start; the two ranges lie apart.
	 * Both ends are line boundaries, so a pass copies one line, each word loaded and stored in turn.
	 */
	lui $t4, %hi(LINK_ADDRESS)
	addiu $t4, $t4, %lo(LINK_ADDRESS)
	addu $t5, $t4, $t3
	lui $t6, %hi(__bss_start)
	addiu $t6, $t6, %lo(__bss_start)
copy_line:
	.set .Lword, 0	/* a local name, kept out of the image's symbols */
	.rept CACHE_LINE_SIZE / 4
	lw $t7, .Lword($t5)
	sw $t7, .Lword($t4)
	.set .Lword, .Lword + 4
	.endr
	addiu $t4, $t4, CACHE_LINE_SIZE
	bne $t4, $t6, copy_line
	 addiu $t5, $t5, CACHE_LINE_SIZE	/* delay slot: the next source line */

	/*
	 * Make the copy visible to instruction fetch: write each line back from the data cache and drop
	 * it from both caches. The BSS start is a line boundary, so the lines cover exactly the copy.
	 * The test comes before each line: the loop goes on while the next line is not the end.
	 */
	lui $t4, %hi(LINK_ADDRESS & ~(CACHE_LINE_SIZE - 1))
	addiu $t4, $t4, %lo(LINK_ADDRESS & ~(CACHE_LINE_SIZE - 1))
	addiu $t7, $zero, -CACHE_LINE_SIZE
	and $t6, $t6, $t7
	beq $t4, $t6, synced
#ifndef TEST_FAULT_RELOCATION_LOOP_LINE_SHORT
	 addiu $t8, $t6, -CACHE_LINE_SIZE	/* delay slot: the last line */
#else
	 addiu $t8, $t6, -2 * CACHE_LINE_SIZE	/* a test build's fault: stops a line early */
#endif
sync_line:
	cache Hit_Writeback_Inv_D, 0($t4)
	cache Hit_Invalidate_I, 0($t4)
	bne $t4, $t8, sync_line
	 addiu $t4, $t4, CACHE_LINE_SIZE	/* delay slot: the next line */
synced:
#ifndef TEST_FAULT_RELOCATION_NO_SYNC
	sync
#endif

	/* Both paths: the eight BSS words, ascending. */
clear_bss:
	lui $t4, %hi(__bss_start)
	addiu $t4, $t4, %lo(__bss_start)
	lui $t6, %hi(__bss_end)
	addiu $t6, $t6, %lo(__bss_end)
clear_word:
	sw $zero, 0($t4)
	addiu $t4, $t4, 4
	bne $t4, $t6, clear_word
	 nop		/* delay slot */

	/* The main sequence may store its four argument words in the 16 bytes below the stack top. */
	lui $sp, %hi(__stack_top - STACK_ARGUMENT_AREA)
	addiu $sp, $sp, %lo(__stack_top - STACK_ARGUMENT_AREA)

	/* The first absolute control transfer: to boot_kernel at its link address, with no return address. */
	lui $t9, %hi(boot_kernel)
	addiu $t9, $t9, %lo(boot_kernel)
	jr $t9
	 nop		/* delay slot */
	.end startup
	.size startup, . - startup
