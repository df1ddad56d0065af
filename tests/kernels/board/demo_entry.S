// Entry of the demo kernel: the loader jumps to its first byte with the boot arguments in a0 to a3
// and nothing else set up, so it makes its own stack and calls demo_main with a0 to a3 untouched.
    .section .text.entry, "ax"
    .globl demo_entry
    .set noreorder
demo_entry:
    la      $sp, __demo_stack_top
    j       demo_main
    nop                             // delay slot
