# INT 21h with a RegisterBlock (interrupt.S says how), for the whole
# program: the resident kernel calls DOS at a request wake.

    .code16gcc
#include "interrupt_block.inc"

    INTERRUPT_WITH_BLOCK 21

    .section .note.GNU-stack, "", @progbits
