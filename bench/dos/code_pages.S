# CODEPG.COM M: what loading a program over code that ran costs in an
# emulated PC, by where that code lay. The file is 36 KB of blocks of 16
# bytes (15 NOPs and a RET); by mode M it calls some of them, placed by the
# PC's 4 KB pages (the first whole page past offset 1200h and the ones
# after it), and ends. Run by ROUNDS.COM, each round loads over the blocks
# the round before ran, so a round's time holds their cost:
#   0  none
#   1  192 blocks (3 KB) on one page, from its start
#   2  192 blocks, 32 at the start of each of six pages
#   3  192 blocks, 32 at the end of each of six pages
#   4  192 blocks on one page, from 1 KB into it to its end
#   5  192 blocks, 96 at the start of each of two pages
#   6  480 blocks packed from the start of a page (on two pages)
#   7  480 blocks, 80 on each of six pages, one every 48 bytes
# Built and run by hand (the README's DOS benchmark section has figures):
#   as --32 bench/dos/code_pages.S -o code_pages.o
#   ld -m elf_i386 -Ttext=0x100 --oformat binary -e _start code_pages.o -o CODEPG.COM
#   ROUNDS T.TXT 60 C:\CODEPG.COM 3
    .code16
    .text
    .globl _start
_start:
    cld
    mov 0x82, %al               # the tail's first character after its blank
    sub $'0', %al
    mov %cs, %dx
    movzwl %dx, %edx
    shl $4, %edx                # the segment's physical address
    lea 0x1200(%edx), %ebx
    and $0xFFFFF000, %ebx
    sub %edx, %ebx              # bx: offset of the first whole page past the start
    cmp $1, %al
    je one_page
    cmp $2, %al
    je page_starts
    cmp $3, %al
    je page_ends
    cmp $4, %al
    je one_page_end
    cmp $5, %al
    je two_page_starts
    cmp $6, %al
    je packed
    cmp $7, %al
    je spread
    jmp done
one_page:
    mov %bx, %si
    mov $192, %cx
    mov $16, %dx
    call run_blocks
    jmp done
one_page_end:
    lea 1024(%bx), %si
    mov $192, %cx
    mov $16, %dx
    call run_blocks
    jmp done
packed:
    mov %bx, %si
    mov $480, %cx
    mov $16, %dx
    call run_blocks
    jmp done
page_starts:
    xor %di, %di
    mov $32, %bp
    mov $16, %dx
    jmp six_pages
page_ends:
    mov $3584, %di
    mov $32, %bp
    mov $16, %dx
    jmp six_pages
spread:
    xor %di, %di
    mov $80, %bp
    mov $48, %dx
six_pages:
    lea (%bx,%di), %si
    mov %bp, %cx
    call run_blocks
    add $0x1000, %di
    cmp $0x6000, %di
    jb six_pages
    jmp done
two_page_starts:
    xor %di, %di
1:  lea (%bx,%di), %si
    mov $96, %cx
    mov $16, %dx
    call run_blocks
    add $0x1000, %di
    cmp $0x2000, %di
    jb 1b
done:
    mov $0x4C00, %ax
    int $0x21

# Calls cx blocks from si on, dx bytes apart.
run_blocks:
    push %cx
    push %si
    push %dx
    call *%si
    pop %dx
    pop %si
    pop %cx
    add %dx, %si
    loop run_blocks
    ret

    .balign 16
blocks:
    .rept (36864 - 256) / 16
    .rept 15
    nop
    .endr
    ret
    .endr
