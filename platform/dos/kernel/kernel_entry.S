# The resident kernel's entries: the hooked vectors, the timer wake, the
# handlers of a wake's INT 23h and 24h, and the jumps between the kernel
# and the image.
#
# A wake runs on the kernel's own stack (on_kernel_stack), with DS = ES =
# SS = the kernel's segment, the high word of ESP clear and DF clear. The
# timer's and the request's entries keep IF = 0 only for the few
# instructions that test and take the kernel (busy) and that switch stacks.

    .code16
#include "platform/dos/kernel/kernel_layout.inc"

    .section .text.volka_kernel_entries, "ax", @progbits

# INT 08h. The old handler first: it sends the timer's EOI. It comes back
# with IF = 0, as the interrupt entered.
volka_kernel_timer_entry:
    pushfw
    lcallw *%cs:volka_kernel_old_vectors + 4 * KERNEL_HOOK_TIMER
    cmpb $0, %cs:volka_kernel_timer_armed
    je 1f
    btsw $0, %cs:volka_kernel_busy
    jc 1f
    movw $timer_wake, %cs:wake_routine
    call on_kernel_stack
    movw $0, %cs:volka_kernel_busy
1:  iretw

# The wake's routine (near, BP at the frame, its result in AL) on the
# kernel's stack, with the interrupted program's registers in the frame,
# entered with IF = 0. The frame is what pushal and the four segment
# pushes leave, lowest address first:
#if FRAME_GS != 0 || FRAME_FS != 2 || FRAME_ES != 4 || FRAME_DS != 6 || FRAME_EDI != 8 || \
    FRAME_EAX != 36 || FRAME_BYTES != 40
#error "RequestFrame is not the order on_kernel_stack pushes"
#endif
on_kernel_stack:
    movw %ss, %cs:volka_kernel_outer_ss
    movl %esp, %cs:volka_kernel_outer_esp
    pushw %cs
    popw %ss                        # no interrupt before the next instruction
    movl $volka_kernel_stack_top, %esp
    sti
    pushal
    pushw %ds
    pushw %es
    pushw %fs
    pushw %gs
    pushw %cs
    popw %ds
    pushw %cs
    popw %es
    cld
    movw %sp, %bp
    call *wake_routine
    movb %al, volka_kernel_result
    popw %gs
    popw %fs
    popw %es
    popw %ds
    popal
    cli
    movw %cs:volka_kernel_outer_ss, %ss
    movl %cs:volka_kernel_outer_esp, %esp
    ret

# The timer wake: counts ticks; at the interval, unless a disk, video or
# EMS call is under way, the pass. A sample waits for the next tick while
# one is: reading an IDE data or status port in the middle of a sector
# transfer takes bytes out of it (measured: a range over 1F0h hangs the
# FreeDOS PC at its next disk access).
timer_wake:
    cmpb $0, volka_kernel_state + STATE_INERT
    jne 9f
    movl volka_kernel_state + STATE_TICK_COUNT, %eax
    incl %eax
    cmpl volka_kernel_state + STATE_TIMER_TICKS, %eax
    jae 1f
    movl %eax, volka_kernel_state + STATE_TICK_COUNT
    ret
1:  call any_call_busy
    jnz 9f
    xorl %eax, %eax
    movl %eax, volka_kernel_state + STATE_TICK_COUNT
    pushl $volka_kernel_state + STATE_SAMPLER
    calll volka_kernel_sample_ports
    popl %eax
9:  ret

# ZF clear while a disk, video or EMS call is under way (the counting
# hooks below); with DS = the kernel's segment.
    .globl volka_kernel_any_call_busy
volka_kernel_any_call_busy:
any_call_busy:
    movw volka_kernel_disk_busy, %ax    # then video, then EMS
    orb volka_kernel_ems_busy, %al
    orb %ah, %al
    ret

# INT 2Fh. Only the signature, while the request wake is armed and no wake
# runs, reaches the kernel; the request wake answers, or passes it on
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
    movw $volka_kernel_request, %cs:wake_routine
    call on_kernel_stack
    movw $0, %cs:volka_kernel_busy
    cmpb $0, %cs:volka_kernel_result
    jne 2f
    iretw
1:  popfw
2:  ljmpw *%cs:volka_kernel_old_vectors + 4 * KERNEL_HOOK_MULTIPLEX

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
    pushfw
    decb %cs:\counter
    popfw
    jmp handler_flags_iret
.endm

# The old handler's status flags under the caller's IF, TF and DF, then
# back to the caller: the tail the counting hooks share.
handler_flags_iret:
    pushw %bp
    movw %sp, %bp
    pushw %ax
    pushfw
    popw %ax
    andw $0x08D5, %ax
    andw $0x0700, 6(%bp)
    orw %ax, 6(%bp)
    popw %ax
    popw %bp
    iretw

    COUNTING_HOOK disk, KERNEL_HOOK_DISK, volka_kernel_disk_busy
    COUNTING_HOOK video, KERNEL_HOOK_VIDEO, volka_kernel_video_busy

# INT 67h, counted like the others but for 55h and 56h (alter page map and
# jump, and call), which may never return to their caller: counted, they
# would leave the counter raised for good.
volka_kernel_ems_entry:
    pushfw
    cmpb $0x55, %ah
    je 1f
    cmpb $0x56, %ah
    jne 2f
1:  popfw
    ljmpw *%cs:volka_kernel_old_vectors + 4 * KERNEL_HOOK_EMS
2:  popfw
    COUNTING_HOOK counted_ems, KERNEL_HOOK_EMS, volka_kernel_ems_busy

# INT 25h and 26h return with RETF and leave a flags word on the stack,
# which the caller pops itself: so do these.
.macro ABSOLUTE_DISK_HOOK name, index
volka_kernel_\name\()_entry:
    pushfw
    incb %cs:volka_kernel_disk_busy
    popfw
    pushfw
    lcallw *%cs:volka_kernel_old_vectors + 4 * \index
    jmp absolute_disk_return
.endm

absolute_disk_return:
    pushfw
    decb %cs:volka_kernel_disk_busy
    popfw
    popw %cs:volka_kernel_scratch   # the flags word the old handler left
    lretw                           # leaves the caller's, as DOS does

    ABSOLUTE_DISK_HOOK absread, KERNEL_HOOK_ABS_READ
    ABSOLUTE_DISK_HOOK abswrite, KERNEL_HOOK_ABS_WRITE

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
    movl JUMP_ESP(%edx), %esp
    movl JUMP_EBX(%edx), %ebx
    movl JUMP_ESI(%edx), %esi
    movl JUMP_EDI(%edx), %edi
    movl JUMP_EBP(%edx), %ebp
    sti
    pushw %ax
    pushw JUMP_EIP(%edx)
    xorl %eax, %eax
    incl %eax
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

# void volka_kernel_go_resident(const void* bits, uint16_t psp, uint16_t
# paragraphs): the installing run's last step, once its image is saved.
# From here on only the kernel's own code runs, since the copy overwrites
# the code that follows the kernel: the verdict bits into place, the stack
# filled with KERNEL_STACK_FILL (what a wake leaves of it tells how deep
# the wakes went), the kernel's own INT 23h and 24h where a request wake
# exchanges them with the requester's, the wakes armed, then INT 21h 31h
# on a stack inside the PSP, which stays with the kernel. Run once, by the
# installing run: out of the kept block (volka.ld), past where the stack
# and the bits land.
    .section .kernel_install, "ax", @progbits
    .globl volka_kernel_go_resident
volka_kernel_go_resident:
    movw 4(%esp), %si
    movw volka_kernel_state + STATE_SAMPLER + SAMPLER_BITS, %di
    movw volka_kernel_state + STATE_SAMPLER + SAMPLER_PORT_COUNT, %cx
    addw $7, %cx
    shrw $3, %cx
    shlw $1, %cx
    cld
    rep movsb
    movw $volka_kernel_stack, %di
    movw $KERNEL_STACK_BYTES, %cx
    movb $KERNEL_STACK_FILL, %al
    rep stosb
    movl $0, volka_kernel_state + STATE_TICK_COUNT
    movw $volka_kernel_break_entry, volka_kernel_state + STATE_REQUESTER_BREAK
    movw %cs, volka_kernel_state + STATE_REQUESTER_BREAK + 2
    movw $volka_kernel_critical_error_entry, volka_kernel_state + STATE_REQUESTER_BREAK + 4
    movw %cs, volka_kernel_state + STATE_REQUESTER_BREAK + 6
    movw $0x0101, volka_kernel_request_armed    # and the timer's
    movw 8(%esp), %ax
    movw 12(%esp), %dx
    cli
    movw %ax, %ss
    movl $0x100, %esp
    sti
    movw $0x3100, %ax
    int $0x21
1:  hlt
    jmp 1b

# Each entry at its vector's index: the section holds only this table, so
# an index out of order moves .org backwards and fails the build.
.macro HOOK_ENTRY index, entry
    .org 2 * \index
    .word \entry
.endm
    .section .rodata.volka_kernel_hook_entries, "a", @progbits
    .globl volka_kernel_hook_entries
volka_kernel_hook_entries:
    HOOK_ENTRY KERNEL_HOOK_TIMER, volka_kernel_timer_entry
    HOOK_ENTRY KERNEL_HOOK_MULTIPLEX, volka_kernel_multiplex_entry
    HOOK_ENTRY KERNEL_HOOK_DISK, volka_kernel_disk_entry
    HOOK_ENTRY KERNEL_HOOK_ABS_READ, volka_kernel_absread_entry
    HOOK_ENTRY KERNEL_HOOK_ABS_WRITE, volka_kernel_abswrite_entry
    HOOK_ENTRY KERNEL_HOOK_VIDEO, volka_kernel_video_entry
    HOOK_ENTRY KERNEL_HOOK_EMS, volka_kernel_ems_entry
    .org 2 * KERNEL_HOOK_COUNT

    .section .bss.volka_kernel_entry_data, "aw", @nobits
    .balign 4
    .globl volka_kernel_old_vectors
volka_kernel_old_vectors:   .skip 4 * KERNEL_HOOK_COUNT
    .globl volka_kernel_signature_ax, volka_kernel_signature_dx
volka_kernel_signature_ax:  .skip 2
volka_kernel_signature_dx:  .skip 2
    .globl volka_kernel_busy, volka_kernel_request_armed, volka_kernel_timer_armed
volka_kernel_busy:          .skip 2
volka_kernel_request_armed: .skip 1   # then the timer's: armed together
volka_kernel_timer_armed:   .skip 1
    .globl volka_kernel_disk_busy, volka_kernel_video_busy, volka_kernel_ems_busy
volka_kernel_disk_busy:     .skip 1   # then video, then EMS: read as one
volka_kernel_video_busy:    .skip 1
volka_kernel_ems_busy:      .skip 1
volka_kernel_result:        .skip 1
volka_kernel_scratch:       .skip 2
wake_routine:               .skip 2
volka_kernel_outer_ss:      .skip 2
    .balign 4
volka_kernel_outer_esp:     .skip 4
volka_kernel_resume_esp:    .skip 4

# In the overlay (volka.ld): not used before the program is resident.
# Measured by STACKUSE.COM (the tests KernelStackLeavesRoom...): timer
# wakes over 1023 ports reach 62 bytes on both PCs, a session of requests
# 94 (FreeDOS, swap file; 72 in DOSBox), the kernel's own lines through
# the BIOS 88 (82). The rest, more than 128 bytes, is room for the
# hardware interrupts and the handlers they chain to.
    .section .kernel_overlay.stack, "aw", @nobits
    .balign 4
volka_kernel_stack:         .skip KERNEL_STACK_BYTES
volka_kernel_stack_top:

    .section .note.GNU-stack, "", @progbits
