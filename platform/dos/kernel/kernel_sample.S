# The timer wake's sample pass: every port of the sampled range probed by
# the method fixed at installation, each verdict folded into the kernel's
# verdict bits. One `in` a read; the method's loop is chosen once a pass.
#
# The bits, two bytes for each eight ports of the range (port `first + 8k
# + j` at bit j): byte 2k has a port's bit set once it looked free, byte
# 2k + 1 once it looked used. A pass only sets bits, so the state rule
# lies in how the image reads them back (port_bits.h): used once is used
# for good, free only if never used, neither is "not tested".

    .code16
#include "platform/dos/kernel/kernel_layout.inc"

    .section .text.volka_kernel_sample_ports, "ax", @progbits

# void volka_kernel_sample_ports(const KernelSampler*), called by compiled
# code (calll, DS = SS): keeps EBX, ESI, EDI and EBP, whose high words
# no 16-bit instruction here touches.
    .globl volka_kernel_sample_ports
volka_kernel_sample_ports:
    pushw %bp
    pushw %si
    pushw %di
    pushw %bx
    movw %sp, %bp
    movw 12(%bp), %bx               # 8 bytes pushed above the far return
    movw SAMPLER_FIRST_PORT(%bx), %dx
    movw SAMPLER_PORT_COUNT(%bx), %si
    movw SAMPLER_BITS(%bx), %di
    movb SAMPLER_METHOD(%bx), %bl
    andw $3, %bx
    addw %bx, %bx
    movw %cs:method_loops(%bx), %bp
    testw %si, %si
    jz 3f
# Eight ports a byte, fewer in the last.
1:  movw $8, %cx
    cmpw %cx, %si
    jae 2f
    movw %si, %cx
2:  subw %cx, %si
    pushw %cx
    callw *%bp                      # CX ports: each verdict into BL's top bit
    popw %cx
    negw %cx
    addw $8, %cx
    shrb %cl, %bl                   # the range's first port at bit 0
    orb %bl, (%di)
    notb %bl
    orb %bl, 1(%di)
    incw %di
    incw %di
    testw %si, %si
    jnz 1b
3:  popw %bx
    popw %di
    popw %si
    popw %bp
    retl

# CX ports from DX on. Each loop leaves the carry set where the two bytes
# look free and shifts it into BL from the top; DX steps to the next port
# (after 03FFh, port + 1 is 0400h: not folded into ten bits).
    .section .rodata.volka_kernel_method_loops, "a", @progbits
method_loops:
    .word next_port_both_ffh, next_port_equal, same_port_both_ffh, same_port_equal

    .section .text.volka_kernel_sample_ports, "ax", @progbits
next_port_both_ffh:                 # M0
    inb %dx, %al
    movb %al, %ah
    incw %dx
    inb %dx, %al
    andb %ah, %al
    addb $1, %al                    # carry: both were FFh
    rcrb $1, %bl
    loop next_port_both_ffh
    retw

next_port_equal:                    # M1
    inb %dx, %al
    movb %al, %ah
    incw %dx
    inb %dx, %al
    xorb %ah, %al
    cmpb $1, %al                    # carry: the two were equal
    rcrb $1, %bl
    loop next_port_equal
    retw

same_port_both_ffh:                 # M2
    inb %dx, %al
    movb %al, %ah
    inb %dx, %al
    incw %dx
    andb %ah, %al
    addb $1, %al
    rcrb $1, %bl
    loop same_port_both_ffh
    retw

same_port_equal:                    # M3
    inb %dx, %al
    movb %al, %ah
    inb %dx, %al
    incw %dx
    xorb %ah, %al
    cmpb $1, %al
    rcrb $1, %bl
    loop same_port_equal
    retw

    .section .note.GNU-stack, "", @progbits
