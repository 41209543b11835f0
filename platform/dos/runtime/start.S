# The start of VOLKA.EXE. DOS enters here with CS = SS = the image's
# segment and DS = ES = the PSP's.
#
# The compiled program needs a 386, and on an older processor its first
# 32-bit instruction would crash the machine, so the processor is tested
# first, with 8086 instructions only: on an 8086, 8088 or 80186 the four
# top bits of FLAGS always read as set, on a 286 in real mode they always
# read as clear; a 386 keeps what is written to them (NT, IOPL), also in
# virtual 8086 mode. An older processor gets one line through the BIOS and
# exit code 157, the code of fault 1: the machine does not offer what the
# program needs.

    .code16
    .section .text.start, "ax", @progbits
    .globl _start
_start:
    jmp .Lprocessor_test

# Offset 0Ah of the segment, which the resident kernel's is too: where a
# program looks for the expanded memory manager's name once it has the
# INT 67h vector's segment. The kernel hooks INT 67h (where a manager is
# there) and passes every call on to it, so that look-up must still find
# the manager through the kernel.
    .org 0x0A
    .globl volka_ems_name
volka_ems_name:
    .ascii "EMMXXXX0"

# The rest runs once, at the start: outside the kernel's kept memory
# (volka.ld takes it with the program's code).
    .section .text.start_once, "ax", @progbits
.Lprocessor_test:
    pushf
    pop %cx                     # FLAGS as DOS left them
    mov %cx, %ax
    and $0x0FFF, %ax
    push %ax
    popf
    pushf
    pop %ax
    and $0xF000, %ax
    cmp $0xF000, %ax
    je .Lold_processor          # 8086, 8088, 80186
    mov $0xF000, %ax
    push %ax
    popf
    pushf
    pop %ax
    push %cx
    popf
    test $0xF000, %ax
    jz .Lold_processor          # 286
    jmp .L386

.Lold_processor:
    push %cx
    popf
    push %cs
    pop %ds
    mov $old_processor_line, %si
.Lnext_char:
    lodsb
    test %al, %al
    jz .Lline_done
    push %si
    mov $0x0E, %ah              # teletype output, page 0
    mov $0x0007, %bx
    int $0x10
    pop %si
    jmp .Lnext_char
.Lline_done:
    mov $0x4C9D, %ax            # end with exit code 157
    int $0x21

# A 386 from here on. The compiled code wants DS = ES = SS, DF = 0 and the
# high word of ESP clear. The stack lies between the data and the heap
# (volka.ld), so that the memory block can shrink to what the heap holds.
.L386:
    mov %ds:2, %dx              # PSP:02h, the segment after the program's memory
    mov %cs, %ax
    mov %ax, %ds
    mov %ax, %es
    sub %ax, %dx                # paragraphs from the image's start to that end
    movzwl %dx, %edx
    shll $4, %edx
    cmpl $0x10000, %edx
    jbe 1f
    movl $0x10000, %edx         # a segment holds no more
1:  cli
    mov %ax, %ss
    movl $__stack_top, %esp
    sti
    cld
    mov $__bss_start, %di
    mov $__bss_end, %cx
    sub %di, %cx
    shr $2, %cx                 # .bss starts and ends aligned to 4 (volka.ld)
    xorl %eax, %eax
    rep stosl
    xorl %ebp, %ebp
    pushl %edx                  # the end of the program's memory: the heap's
    calll volka_dos_start       # does not return

    .section .rodata.old_processor_line, "a", @progbits
old_processor_line:
    .asciz "This program needs a 386 or later processor."

    .section .note.GNU-stack, "", @progbits
