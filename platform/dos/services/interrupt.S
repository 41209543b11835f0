# Software interrupts with the nine registers of a RegisterBlock:
#   std::uint16_t volka_int_NN(RegisterBlock* regs)
# loads AX, BX, CX, DX, SI, DI, BP, DS and ES from *regs, raises INT NN,
# stores the nine registers back and returns FLAGS as the interrupt left
# them. The compiled code's registers (EBX, ESI, EDI, EBP, DS, ES) are
# kept, DS and ES come back equal to SS, and DF is cleared.
#
# RegisterBlock: ax 0, bx 2, cx 4, dx 6, si 8, di 10, bp 12, ds 14, es 16
# (checked in dos_calls.h).

    .code16gcc
#include "interrupt_block.inc"


    INTERRUPT_WITH_BLOCK 10
    INTERRUPT_WITH_BLOCK 16
    INTERRUPT_WITH_BLOCK 21
    INTERRUPT_WITH_BLOCK 2f
    INTERRUPT_WITH_BLOCK 67

    .section .note.GNU-stack, "", @progbits
