/* placeholder */
SECTIONS { .text : { *(.text*) } }
