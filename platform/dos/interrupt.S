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

.macro INTERRUPT_WITH_BLOCK vector
    .section .text.volka_int_\vector, "ax", @progbits
    .globl volka_int_\vector
volka_int_\vector:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    pushw %ds
    pushw %es
    movl 24(%esp), %ebx         # regs: 20 bytes pushed above the return address
    pushw 2(%ebx)               # BX and DS are loaded last, from the stack
    pushw 14(%ebx)
    movw 16(%ebx), %es
    movw 0(%ebx), %ax
    movw 4(%ebx), %cx
    movw 6(%ebx), %dx
    movw 8(%ebx), %si
    movw 10(%ebx), %di
    movw 12(%ebx), %bp
    popw %ds
    popw %bx
    int $0x\vector
    cld
    pushfw
    pushw %ds
    pushw %bx
    pushw %ss
    popw %ds
    movl 30(%esp), %ebx         # regs: 6 more bytes pushed since
    popw 2(%ebx)
    popw 14(%ebx)
    movw %ax, 0(%ebx)
    movw %cx, 4(%ebx)
    movw %dx, 6(%ebx)
    movw %si, 8(%ebx)
    movw %di, 10(%ebx)
    movw %bp, 12(%ebx)
    movw %es, 16(%ebx)
    popw %ax                    # FLAGS
    movzwl %ax, %eax
    popw %es
    popw %ds
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    retl
.endm

    INTERRUPT_WITH_BLOCK 10
    INTERRUPT_WITH_BLOCK 21
    INTERRUPT_WITH_BLOCK 2f
    INTERRUPT_WITH_BLOCK 67

    .section .note.GNU-stack, "", @progbits
