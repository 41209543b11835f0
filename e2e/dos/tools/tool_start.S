# The start of the rig's small .COM tools: DOS enters with CS = DS = ES =
# SS and SP near the top of the segment. The compiled code wants the high
# word of ESP clear and DF = 0; .bss is cleared, and what the tool's
# dos_main returns is the exit code of its INT 21h 4Ch.
    .code16
    .section .text.start, "ax", @progbits
    .globl _start
_start:
    movzwl %sp, %esp
    cld
    mov $__bss_start, %di
    mov $__bss_end, %cx
    sub %di, %cx
    xor %al, %al
    rep stosb
    calll dos_main
    mov $0x4C, %ah
    int $0x21

    .section .note.GNU-stack, "", @progbits
