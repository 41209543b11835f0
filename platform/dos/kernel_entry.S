# The resident kernel's entries: the hooked vectors, the handlers of a
# wake's INT 23h and 24h, and the jumps between the kernel and the image.
#
# A wake runs compiled code only on the kernel's own stack, with DS = ES =
# SS = the kernel's segment, the high word of ESP clear and DF clear; it
# reaches it with `calll`. The timer's and the request's entries keep IF = 0
# only for the few instructions that test and take the kernel (busy) and
# that switch stacks.

    .code16

# Compiled code `fn(RequestFrame*)` on the kernel's stack, with the
# interrupted program's registers in the frame; its result is left in
# volka_kernel_result.
.macro ON_KERNEL_STACK fn
    movw %ss, %cs:volka_kernel_outer_ss
    movl %esp, %cs:volka_kernel_outer_esp
    movw %ax, %cs:volka_kernel_scratch
    movw %cs, %ax
    movw %ax, %ss
    movl $volka_kernel_stack_top, %esp
    movw %cs:volka_kernel_scratch, %ax
    sti
    pushal
    pushw %ds
    pushw %es
    pushw %fs
    pushw %gs
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    cld
    movl %esp, %eax
    pushl %eax
    calll \fn
    addl $4, %esp
    movb %al, volka_kernel_result
    popw %gs
    popw %fs
    popw %es
    popw %ds
    popal
    cli
    movw %cs:volka_kernel_outer_ss, %ss
    movl %cs:volka_kernel_outer_esp, %esp
.endm

    .section .text.volka_kernel_entries, "ax", @progbits

# INT 08h. The old handler first: it sends the timer's EOI. It comes back
# with IF = 0, as the interrupt entered.
volka_kernel_timer_entry:
    pushfw
    lcallw *%cs:volka_kernel_old_vectors + 4 * 0
    cmpb $0, %cs:volka_kernel_timer_armed
    je 1f
    btsw $0, %cs:volka_kernel_busy
    jc 1f
    ON_KERNEL_STACK volka_kernel_timer_wake
    movw $0, %cs:volka_kernel_busy
1:  iretw

# INT 2Fh. Only the signature, while the request wake is armed and no wake
# runs, reaches the kernel; the compiled code answers, or passes it on
# (result 1) to the old handler.
volka_kernel_multiplex_entry:
    cmpw %cs:volka_kernel_signature_ax, %ax
    jne 2f
    cmpw %cs:volka_kernel_signature_dx, %dx
    jne 2f
    cmpb $0, %cs:volka_kernel_request_armed
    je 2f
    pushfw
    cli
    btsw $0, %cs:volka_kernel_busy
    jc 1f
    popfw
    cli
    ON_KERNEL_STACK volka_kernel_request
    movw $0, %cs:volka_kernel_busy
    cmpb $0, %cs:volka_kernel_result
    jne 2f
    iretw
1:  popfw
2:  ljmpw *%cs:volka_kernel_old_vectors + 4 * 1

# INT 13h, 10h and 67h: counted while they run. The caller gets the
# handler's status flags and keeps its own IF, TF and DF, whether the
# handler returned with IRET or with RETF 2.
.macro COUNTING_HOOK name, index, counter
volka_kernel_\name\()_entry:
    pushfw
    incb %cs:\counter
    popfw
    pushfw
    lcallw *%cs:volka_kernel_old_vectors + 4 * \index
    pushw %bp
    movw %sp, %bp
    pushw %ax
    pushfw
    popw %ax
    decb %cs:\counter
    andw $0x08D5, %ax
    andw $0x0700, 6(%bp)
    orw %ax, 6(%bp)
    popw %ax
    popw %bp
    iretw
.endm

    COUNTING_HOOK disk, 2, volka_kernel_disk_busy
    COUNTING_HOOK video, 5, volka_kernel_video_busy
    COUNTING_HOOK ems, 6, volka_kernel_ems_busy

# INT 25h and 26h return with RETF and leave a flags word on the stack,
# which the caller pops itself: so do these.
.macro ABSOLUTE_DISK_HOOK name, index
volka_kernel_\name\()_entry:
    pushfw
    incb %cs:volka_kernel_disk_busy
    popfw
    pushfw
    lcallw *%cs:volka_kernel_old_vectors + 4 * \index
    pushfw
    decb %cs:volka_kernel_disk_busy
    popfw
    popw %cs:volka_kernel_scratch   # the flags word the old handler left
    lretw                           # leaves the caller's, as DOS does
.endm

    ABSOLUTE_DISK_HOOK absread, 3
    ABSOLUTE_DISK_HOOK abswrite, 4

# During a wake: Ctrl-Break goes on with the call. A critical error fails
# it where DOS allows Fail (AH bit 3), else is ignored (bit 5), else
# retried: Abort would end the kernel's own process, whose PSP is current.
    .globl volka_kernel_break_entry
volka_kernel_break_entry:
    iretw
    .globl volka_kernel_critical_error_entry
volka_kernel_critical_error_entry:
    movb $3, %al
    testb $0x08, %ah
    jnz 1f
    movb $0, %al
    testb $0x20, %ah
    jnz 1f
    movb $1, %al
1:  iretw

# void volka_kernel_enter_image(uint16_t segment, uint16_t jumpOffset)
# (compiled code, on the kernel's stack): resumes the image at `segment`
# from the jump buffer at `jumpOffset` of its memory, as its SetJump
# returning 1. Comes back when the image sleeps (volka_kernel_image_slept).
    .globl volka_kernel_enter_image
volka_kernel_enter_image:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl %esp, volka_kernel_resume_esp
    movw 20(%esp), %ax
    movzwl 24(%esp), %edx
    cli
    movw %ax, %ss
    movw %ax, %ds
    movw %ax, %es
    movl 16(%edx), %esp
    movl 0(%edx), %ebx
    movl 4(%edx), %esi
    movl 8(%edx), %edi
    movl 12(%edx), %ebp
    sti
    pushw %ax
    pushw 20(%edx)
    movl $1, %eax
    lretw

# Reached by a far jump from the image, once it has filled its jump buffer:
# back to the kernel's stack, out of volka_kernel_enter_image.
    .globl volka_kernel_image_slept
volka_kernel_image_slept:
    cli
    movw %cs, %ax
    movw %ax, %ss
    movw %ax, %ds
    movw %ax, %es
    movl volka_kernel_resume_esp, %esp
    sti
    cld
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    retl

# void volka_image_to_kernel(uint16_t kernelSegment) (the image's code,
# wherever it runs): the far jump above.
    .globl volka_image_to_kernel
volka_image_to_kernel:
    movw 4(%esp), %ax
    pushw %ax
    pushw $volka_kernel_image_slept
    lretw

# void volka_go_resident(uint16_t psp, uint16_t paragraphs): INT 21h 31h
# on a stack inside the PSP, which stays with the kernel.
    .globl volka_go_resident
volka_go_resident:
    movw 4(%esp), %ax
    movw 8(%esp), %dx
    cli
    movw %ax, %ss
    movl $0x100, %esp
    sti
    movw $0x3100, %ax
    int $0x21
1:  hlt
    jmp 1b

    .section .rodata.volka_kernel_hook_entries, "a", @progbits
    .globl volka_kernel_hook_entries
volka_kernel_hook_entries:
    .word volka_kernel_timer_entry, volka_kernel_multiplex_entry, volka_kernel_disk_entry
    .word volka_kernel_absread_entry, volka_kernel_abswrite_entry, volka_kernel_video_entry
    .word volka_kernel_ems_entry

    .section .bss.volka_kernel_entry_data, "aw", @nobits
    .balign 4
    .globl volka_kernel_old_vectors
volka_kernel_old_vectors:   .skip 4 * 7
    .globl volka_kernel_signature_ax, volka_kernel_signature_dx
volka_kernel_signature_ax:  .skip 2
volka_kernel_signature_dx:  .skip 2
    .globl volka_kernel_busy, volka_kernel_request_armed, volka_kernel_timer_armed
volka_kernel_busy:          .skip 2
volka_kernel_request_armed: .skip 1
volka_kernel_timer_armed:   .skip 1
    .globl volka_kernel_disk_busy, volka_kernel_video_busy, volka_kernel_ems_busy
volka_kernel_disk_busy:     .skip 1
volka_kernel_video_busy:    .skip 1
volka_kernel_ems_busy:      .skip 1
volka_kernel_result:        .skip 1
volka_kernel_scratch:       .skip 2
volka_kernel_outer_ss:      .skip 2
    .balign 4
volka_kernel_outer_esp:     .skip 4
volka_kernel_resume_esp:    .skip 4

# In the overlay (volka.ld): not used before the program is resident.
    .section .kernel_overlay.stack, "aw", @nobits
    .balign 16
volka_kernel_stack:         .skip 768
volka_kernel_stack_top:

    .section .note.GNU-stack, "", @progbits
