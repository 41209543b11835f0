# The way back from a fault (fault_trap.cc): a jump buffer holds the
# registers a call keeps (EBX, ESI, EDI, EBP), the stack pointer and the
# return address of the SetJump that filled it.

    .code16gcc

# int volka_set_jump(JumpBuffer*): 0 now, 1 when LongJump comes back here.
    .section .text.volka_set_jump, "ax", @progbits
    .globl volka_set_jump
volka_set_jump:
    movl 4(%esp), %eax
    movl %ebx, 0(%eax)
    movl %esi, 4(%eax)
    movl %edi, 8(%eax)
    movl %ebp, 12(%eax)
    leal 4(%esp), %ecx          # the stack pointer after the return
    movl %ecx, 16(%eax)
    movl (%esp), %ecx           # the return address
    movl %ecx, 20(%eax)
    xorl %eax, %eax
    retl

# void volka_long_jump(const JumpBuffer*): returns from its SetJump again.
    .section .text.volka_long_jump, "ax", @progbits
    .globl volka_long_jump
volka_long_jump:
    movl 4(%esp), %edx
    movl 0(%edx), %ebx
    movl 4(%edx), %esi
    movl 8(%edx), %edi
    movl 12(%edx), %ebp
    movl 16(%edx), %esp
    movl $1, %eax
    jmpl *20(%edx)

    .section .note.GNU-stack, "", @progbits
