# The request wake: a foreground program waits in INT 2Fh while DOS is
# free, and the kernel brings the image into that program's own memory
# block (at its PSP + 10h), runs it, and gives the block back byte for
# byte when the image sleeps. 16-bit code with DS = ES = SS = the kernel's
# segment and DF clear, as kernel_entry.S leaves a wake; the helpers are
# near calls that return CF set where a step failed. DI holds the
# requester's segment all along, BP the request's frame.

    .code16
#include "platform/dos/kernel/kernel_layout.inc"

#define K volka_kernel_state
#define SWAP_CHUNK_PARAGRAPHS 0x800   /* 32 KB a DOS read or write */
#define READ_HANDLE 0x3F
#define WRITE_HANDLE 0x40
#define SHORT_READ 30                 /* DOS's "read fault" */
#define SHORT_WRITE 29                /* DOS's "write fault" */
#define WAKE_REQUEST 16               /* WakeKind::Request */
#define BREAK_VECTOR (0x23 * 4)       /* then INT 24h's */
/* EMS 57h's move record: where the swap path is, which a copy in expanded
   memory has no use for. */
#define ems_move (K + STATE_SWAP_PATH)

    .section .text.volka_kernel_request, "ax", @progbits

# --- The swap area ---------------------------------------------------------

# DX:AX = the image's bytes.
image_bytes:
    movw K + STATE_IMAGE_PARAGRAPHS, %ax
    movw %ax, %dx
    shlw $4, %ax
    shrw $12, %dx
    ret

# INT 21h; a refusal's error kept for the fault line.
dos_kept:
    int $0x21
    jnc 1f
    movb %al, swap_error
1:  ret

# The image's bytes at DI:0 to the swap file (AH = 40h) or from it (3Fh),
# at the file's position; CF clear only when every byte went.
transfer_swap:
    pushw %di
    movw K + STATE_IMAGE_PARAGRAPHS, %si
1:  testw %si, %si
    jz 9f
    movw $SWAP_CHUNK_PARAGRAPHS, %cx
    cmpw %cx, %si
    jae 2f
    movw %si, %cx
2:  pushw %ax
    shlw $4, %cx
    movw K + STATE_SWAP_HANDLE, %bx
    xorw %dx, %dx
    pushw %cx
    pushw %ds
    movw %di, %ds
    int $0x21
    popw %ds
    popw %cx
    jc 4f
    cmpw %cx, %ax
    popw %ax
    jne 3f
    shrw $4, %cx
    subw %cx, %si
    addw %cx, %di
    jmp 1b
3:  pushw %ax
    movb $SHORT_READ, %al
    cmpb $READ_HANDLE, %ah
    je 4f
    movb $SHORT_WRITE, %al
4:  movb %al, swap_error
    popw %ax
    stc
9:  popw %di
    ret

# AH = 3Fh or 40h at the file's second half (the requester's bytes) or at
# its start (the image).
swap_second:
    pushw %ax
    call image_bytes
    movw %dx, %cx
    movw %ax, %dx
    jmp 1f
swap_first:
    pushw %ax
    xorw %cx, %cx
    xorw %dx, %dx
1:  movw $0x4200, %ax
    movw K + STATE_SWAP_HANDLE, %bx
    call dos_kept
    popw %ax
    jnc transfer_swap
    ret

# EMS 57h, subfunction AL (0 move, 1 exchange), between the pages and DI:0;
# CF set on entry: to the pages, else from them.
ems_move_function:
    pushw %ax
    movw $ems_move + 4, %si
    movw $ems_move + 11, %bx
    jnc 1f
    xchgw %si, %bx
1:  movb $1, (%si)               # expanded, page 0 offset 0 of the handle
    movw K + STATE_EMS_HANDLE, %ax
    movw %ax, 1(%si)
    xorw %ax, %ax
    movw %ax, 3(%si)
    movw %ax, 5(%si)
    movb %al, (%bx)              # conventional, DI:0
    movw %ax, 1(%bx)
    movw %ax, 3(%bx)
    movw %di, 5(%bx)
    call image_bytes
    movw %ax, ems_move
    movw %dx, ems_move + 2
    popw %ax
    movb $0x57, %ah
    movw $ems_move, %si
    int $0x67
    testb %ah, %ah
    jz 2f
    movb $SHORT_READ, swap_error
    stc
2:  ret

# The image into the requester's memory, the requester's bytes out to the
# swap area in its place. CF set when not done: `lost` tells whether the
# requester's bytes are out of reach (a file that fails halfway is read
# back).
swap_in:
    cmpb $0, K + STATE_USE_EMS
    je 1f
    movb $1, %al
    clc
    jmp ems_move_function
1:  movb $WRITE_HANDLE, %ah        # the requester's bytes first, checked
    call swap_second
    jc 9f
    movb $READ_HANDLE, %ah
    call swap_first
    jnc 9f
    movb swap_error, %al
    pushw %ax
    movb $READ_HANDLE, %ah
    call swap_second
    jnc 2f
    movb $1, lost
2:  popw %ax
    movb %al, swap_error
    stc
9:  ret

# The reverse: CF clear when the image was saved. The requester gets its
# bytes back in either case, as far as the swap area still gives them.
swap_out:
    cmpb $0, K + STATE_USE_EMS
    je 1f
    movb $1, %al
    clc
    call ems_move_function
    jnc 9f
    movb $1, lost
    ret
1:  movb $WRITE_HANDLE, %ah
    call swap_first
    pushfw
    movb swap_error, %al
    pushw %ax
    movb $READ_HANDLE, %ah
    call swap_second
    jnc 2f
    movb $1, lost
2:  popw %ax
    popfw
    jnc 9f
    movb %al, swap_error
9:  ret

# The swap area given back to the EMS manager, or the file closed and
# deleted (hidden: cleared first, so that any DOS deletes it).
    .globl volka_kernel_free_swap_area
volka_kernel_free_swap_area:
    cmpb $0, K + STATE_USE_EMS
    je 1f
    movw $0x4500, %ax
    movw K + STATE_EMS_HANDLE, %dx
    int $0x67
    ret
1:  movw $0x3E00, %ax
    movw K + STATE_SWAP_HANDLE, %bx
    int $0x21
    movw $0x4301, %ax
    xorw %cx, %cx
    movw $K + STATE_SWAP_PATH, %dx
    int $0x21
    movw $0x4100, %ax               # DX kept by DOS
    int $0x21
    ret

# The requester's bytes back, then the swap area freed: the image is not
# needed again.
release_swap:
    cmpb $0, K + STATE_USE_EMS
    je 1f
    xorb %al, %al
    call ems_move_function
    jmp 2f
1:  movb $READ_HANDLE, %ah
    call swap_second
2:  jnc volka_kernel_free_swap_area
    movb $1, lost
    jmp volka_kernel_free_swap_area

# --- The requester's state during a wake -----------------------------------

# INT 23h and 24h in the vector table exchanged, with interrupts off, with
# the pair at STATE_REQUESTER_BREAK: outside a wake that pair is the
# kernel's own handlers (volka_kernel_go_resident puts them there), during
# one the requester's.
exchange_break_vectors:
    pushw %di
    cli
    xorw %ax, %ax
    movw %ax, %es
    movw $BREAK_VECTOR, %di
    movw $K + STATE_REQUESTER_BREAK, %si
    movw $4, %cx
1:  lodsw
    xchgw %ax, %es:(%di)
    movw %ax, -2(%si)
    scasw                           # DI to the next word
    loop 1b
    sti
    pushw %ds
    popw %es
    popw %di
    ret

# The kernel's own INT 23h and 24h in the vector table before its first
# DOS call: with BREAK ON, DOS runs whatever INT 23h is in place inside
# any call, and the requester's would abort it in the middle of the wake.
# Then the requester's extended error and DTA saved, and the kernel's own
# PSP and DTA in their place.
take_over:
    call exchange_break_vectors
    pushw %di
    pushw %bp                       # 59h changes most registers
    movw $0x5900, %ax
    xorw %bx, %bx
    int $0x21
    pushw %es                       # its answer, AX first, into place
    pushw %ds
    pushw %di
    pushw %si
    pushw %dx
    pushw %cx
    pushw %bx
    pushw %ax
    pushw %cs
    popw %ds
    pushw %cs
    popw %es
    movw $K + STATE_EXTENDED_ERROR, %di
    movw $8, %cx
1:  popw %ax
    stosw
    loop 1b
    popw %bp
    xorw %ax, %ax
    stosw
    stosw
    movw K + STATE_REQUESTER_PSP, %ax
    stosw

    movw $0x2F00, %ax
    int $0x21
    movw %bx, K + STATE_REQUESTER_DTA
    movw %es, K + STATE_REQUESTER_DTA + 2
    pushw %ds
    popw %es
    movw $0x5000, %ax
    movw K + STATE_OWN_PSP, %bx
    int $0x21
    movw $0x1A00, %ax
    movw $0x80, %dx
    pushw %ds
    movw K + STATE_OWN_PSP, %ds
    int $0x21
    popw %ds
    popw %di
    ret

# The reverse, the requester's INT 23h and 24h back only after the last
# DOS call.
give_back:
    movw $0x5000, %ax
    movw K + STATE_REQUESTER_PSP, %bx
    int $0x21
    movw $0x1A00, %ax
    pushw %ds
    ldsw K + STATE_REQUESTER_DTA, %dx
    int $0x21
    popw %ds
    movw $0x5D0A, %ax
    movw $K + STATE_EXTENDED_ERROR, %dx
    int $0x21
    jmp exchange_break_vectors

# CF set and AL = its number when a hooked vector, in the entry table's
# order, no longer leads to the kernel (a program loaded since hooked it
# over ours).
first_held_vector:
    pushw %di
    xorw %ax, %ax
    movw %ax, %es
    xorw %bx, %bx
1:  call hooked_slot
    jz 2f
    movw volka_kernel_hook_entries(%si), %ax
    cmpw %es:(%di), %ax
    jne 3f
    movw %cs, %ax
    cmpw %es:2(%di), %ax
    jne 3f
2:  incw %bx
    cmpw $KERNEL_HOOK_COUNT, %bx
    jb 1b
    clc
    jmp 4f
3:  movb volka_kernel_hooked_numbers(%bx), %al
    stc
4:  pushw %ds
    popw %es
    popw %di
    ret

# ZF set when hook BX (the entry table's order) was not hooked; else SI =
# BX * 2 and DI = its vector's offset in the vector table.
hooked_slot:
    cmpb $0, K + STATE_HOOKED(%bx)
    je 1f
    movw %bx, %si
    shlw $1, %si
    movzbw volka_kernel_hooked_numbers(%bx), %di
    shlw $2, %di                    # ZF clear: no vector here is 0
1:  ret

# --- The screen, for what the kernel says itself ---------------------------

# AL through the BIOS's teletype on the page shown. Some BIOSes do not
# keep BP here: every register kept.
teletype:
    pushaw
    pushw $0x40
    popw %es
    movb %es:0x62, %bh
    movb $0x07, %bl
    movb $0x0E, %ah
    int $0x10
    pushw %ds
    popw %es
    popaw
    ret

# The title, then the zero-ended text at SI.
show_titled:
    pushw %si
    movw $volka_kernel_text_title, %si
    call show
    popw %si
# The zero-ended text at SI.
show:
    lodsb
    testb %al, %al
    jz 1f
    call teletype
    jmp show
1:  ret

# AL as two upper-case hex digits.
show_hex2:
    pushw %ax
    shrb $4, %al
    call hex_digit
    popw %ax
hex_digit:
    andb $0x0F, %al
    cmpb $10, %al
    jb 1f
    addb $'A' - '0' - 10, %al
1:  addb $'0', %al
    jmp teletype

# The fault line of DOS error AL at the multiplex interrupt, as the
# program's error handler writes any fault line: no line end after it.
show_fault:
    pushw %ax
    movw $volka_kernel_text_fault_before, %si
    call show_titled
    popw %ax
    xorw %cx, %cx
1:  xorb %ah, %ah
    movb $10, %bl
    divb %bl
    pushw %ax
    incw %cx
    testb %al, %al
    jnz 1b
2:  popw %ax
    movb %ah, %al
    addb $'0', %al
    call teletype
    loop 2b
    movw $volka_kernel_text_fault_after, %si
    jmp show

# --- The end of the copy ----------------------------------------------------

# Without DOS: the vector table written with interrupts off, and the
# kernel's block handed back by its memory control block. The code and the
# stack stay in memory until something else allocates them, and nothing
# does before the IRET to the requester.
remove_kernel:
    movw $0, volka_kernel_request_armed     # and the timer's
    cli
    xorw %ax, %ax
    movw %ax, %es
    xorw %bx, %bx
1:  call hooked_slot
    jz 2f
    shlw $1, %si
    addw $volka_kernel_old_vectors, %si
    movsw
    movsw
2:  incw %bx
    cmpw $KERNEL_HOOK_COUNT, %bx
    jb 1b
    sti
    movw K + STATE_OWN_PSP, %ax
    decw %ax
    movw %ax, %es
    movw $0, %es:1
    pushw %ds
    popw %es
    ret

# The copy cannot go on (its image is gone, or it ends): removed when every
# vector is still ours, else it stays, inert, passing everything on.
end_copy:
    call first_held_vector
    jnc 1f
    movb $1, K + STATE_INERT
    movw $0, volka_kernel_request_armed     # and the timer's
    ret
1:  movb $1, remove
    ret

# --- A request ----------------------------------------------------------------

# CF clear and AX = the current PSP when the image can run now, in that
# PSP's own block, loaded low or high: a flat image runs at any paragraph.
# Not while DOS is busy or in a critical error, nor during a disk, video
# or EMS call, nor during a print screen, nor for the kernel's own PSP.
can_serve_now:
    lesw K + STATE_IN_DOS, %bx
    cmpb $0, %es:(%bx)
    jne 9f
    lesw K + STATE_SWAPPABLE_AREA, %bx
    cmpb $0, %es:(%bx)
    jne 9f
    call volka_kernel_any_call_busy
    jnz 9f
    movw %es:0x10(%bx), %ax
    pushw $0x50
    popw %es
    cmpb $1, %es:0
    je 9f
    cmpw K + STATE_OWN_PSP, %ax
    je 9f
    movw %ax, %bx
    decw %bx
    movw %bx, %es
    cmpw %es:1, %ax
    jne 9f
    movw K + STATE_IMAGE_PARAGRAPHS, %bx
    addw $0x10, %bx
    cmpw %bx, %es:3                 # CF: the block too small
    jmp 8f
9:  stc
8:  pushw %ds
    popw %es
    ret

# The requester's registers (the frame at BP) into the image's ImageWake,
# and back from it with the answer, in RegisterBlock's order.
frame_registers:
    .byte FRAME_EAX, FRAME_EBX, FRAME_ECX, FRAME_EDX, FRAME_ESI, FRAME_EDI, FRAME_EBP
    .byte FRAME_DS, FRAME_ES
frame_registers_end:

# Runs the image once, from its last sleep to its next.
run_image:
    pushw %di
    movw %di, %es
    movw K + STATE_WAKE_OFFSET, %di
    addw $WAKE_REASON, %di
    movw $WAKE_REQUEST, %ax
    stosw
    xorw %ax, %ax                   # SleepKind::Sleep
    stosw
    movw $frame_registers, %bx
1:  movzbw (%bx), %si
    movw (%bp,%si), %ax
    stosw
    incw %bx
    cmpw $frame_registers_end, %bx
    jb 1b
    popw %di
    pushw %ds
    popw %es

    # The image reads the verdict bits from the kernel itself and writes
    # them back before it sleeps (resident_service.cc).
    movzwl K + STATE_WAKE_OFFSET, %eax
    pushl %eax
    movzwl %di, %eax
    pushl %eax
    calll volka_kernel_enter_image
    addw $8, %sp

    movw K + STATE_WAKE_OFFSET, %si
    pushw %ds
    movw %di, %ds
    movw WAKE_SLEEP(%si), %dx
    addw $WAKE_REGISTERS, %si
    movw $frame_registers, %bx
2:  movzbw %cs:(%bx), %cx
    lodsw
    xchgw %cx, %si
    movw %ax, (%bp,%si)
    xchgw %cx, %si
    incw %bx
    cmpw $frame_registers_end, %bx
    jb 2b
    popw %ds

    testw %dx, %dx
    jnz 3f
    call swap_out                   # SleepKind::Sleep
    jnc 9f
    # The image is lost: the work was done, but nothing is left to wake.
    call volka_kernel_free_swap_area
    call end_copy
    cmpb $0, lost
    jne 9f
    movb swap_error, %al
    call show_fault
    movb swap_error, %al
    call exit_code_in_cx
9:  ret
3:  call release_swap               # the copy ends
    jmp end_copy

# CX of the frame = the exit code of DOS error AL (ExitCodeFor).
exit_code_in_cx:
    subb $100, %al
    xorb %ah, %ah
    movw %ax, FRAME_ECX(%bp)
    ret

# The image is out of reach (the swap file deleted, its drive gone): an
# UNLOAD is still carried out, as the image would, and says so; any other
# request is refused.
without_image:
    movw FRAME_EBX(%bp), %ax
    cmpw volka_kernel_unload_command, %ax
    jne refuse_frame
    movw $volka_kernel_answer, %si
    lodsw
    movw %ax, FRAME_EAX(%bp)
    lodsw
    movw %ax, FRAME_EDX(%bp)
    lodsw
    movw %ax, FRAME_EBX(%bp)
    movw $volka_kernel_text_uninstalling, %si
    call show
    movw $volka_kernel_text_uninstalling_end, %si
    call show_titled
    call first_held_vector
    jnc 1f
    pushw %ax
    movw $volka_kernel_text_held_before, %si
    call show_titled
    popw %ax
    call show_hex2
    movw $volka_kernel_text_held_after, %si
    call show
    movb volka_kernel_unload_failed_exit, %al
    xorb %ah, %ah
    movw %ax, FRAME_ECX(%bp)
    ret
1:  call volka_kernel_free_swap_area
    movb $1, remove
    ret

# The AX of a refused request: the copy is there but cannot run now.
refuse_frame:
    movw $0, FRAME_EAX(%bp)
    ret

# The request wake (kernel_entry.S, BP at the frame): AL = 1 to pass the
# call on, 0 when answered.
    .globl volka_kernel_request
volka_kernel_request:
    cmpb $0, K + STATE_INERT
    je 1f
    movb $1, %al
    ret
1:  call can_serve_now
    jnc 2f
    call refuse_frame
    jmp 8f
2:  movw %ax, K + STATE_REQUESTER_PSP
    addw $0x10, %ax
    movw %ax, %di
    movw $0, lost                   # and remove
    call take_over
    cmpb $0, K + STATE_USE_EMS      # the swap file still there?
    jne 3f
    movw $0x4300, %ax
    movw $K + STATE_SWAP_PATH, %dx
    call dos_kept
    jc 4f
3:  call swap_in
    jc 5f
    call run_image
    jmp 6f
5:  cmpb $0, lost                   # the image stays whole in the swap file
    jne 6f
4:  call without_image
6:  call give_back
    cmpb $0, remove
    je 7f
    call remove_kernel
7:  cmpb $0, lost
    jne end_requester
8:  xorb %al, %al
    ret

# The requester's memory holds the image, and its own bytes are out of
# reach: it must not resume. Its process ends, as a DOS failure ends any
# program, with the fault line; the kernel's wake ends with it. Its state
# is its own again (give_back), so that DOS ends the requester.
end_requester:
    movb swap_error, %al
    call show_fault
    movw $0, volka_kernel_busy
    movb swap_error, %al
    subb $100, %al
    movb $0x4C, %ah
    int $0x21

# --- The installing run -------------------------------------------------------

# Run once, while its image is still where the kernel is: after all of the
# program's code (volka.ld), out of the kept block.
    .section .kernel_install, "ax", @progbits

# bool volka_kernel_save_first_image(): the first copy of the image into
# the swap area (a file gets room for the requester's bytes as well, so
# that no later write needs more disk).
    .globl volka_kernel_save_first_image
volka_kernel_save_first_image:
    pushal
    movw %cs, %di
    cmpb $0, K + STATE_USE_EMS
    je 1f
    xorb %al, %al
    stc
    call ems_move_function
    jmp 2f
1:  movb $WRITE_HANDLE, %ah
    call swap_first
    jc 2f
    movb $WRITE_HANDLE, %ah
    call transfer_swap
2:  popal
    setnc %al
    movzbl %al, %eax
    retl

# void volka_kernel_drop_swap_area(): the installation did not finish.
    .globl volka_kernel_drop_swap_area
volka_kernel_drop_swap_area:
    pushal
    call volka_kernel_free_swap_area
    popal
    retl

    .section .bss.volka_kernel_request, "aw", @nobits
swap_error: .skip 1                 # the DOS error of the swap area's last failed step
lost:       .skip 1                 # the requester's bytes out of reach
remove:     .skip 1                 # the copy leaves memory

    .section .note.GNU-stack, "", @progbits
