# The QEMU ISA PC of the hardware test (hardware/), captured in a fresh
# guest with ../shared/qemu-isa/run-in-guest.sh build/volka-capture.
# What volka-capture wrote follows, header and all.
#
# A capture of a machine's I/O ports by volka-capture 1.2.0.
# Ports 0200h..03FFh and 0400h, each read 8 times in a row, on 2026-12-24 01:06:09 UTC.
# Kernel: Linux 6.1.0-59-amd64 #1 SMP PREEMPT_DYNAMIC Debian 6.1.195-1 (2026-12-16) x86_64
# Machine: QEMU Standard PC (i440FX + PIIX, 1996) pc-i440fx-7.2; firmware SeaBIOS 1.16.2-debian-1.16.2-1 04/01/2014
# A port that read one value every time has a `port` line, unless that
# is the floating value; a port whose value changed has a `cycle` of the
# reads seen, in order: what the capture saw, not the device's real
# sequence.

floating FF
alias off
port 220-223 00
port 228-22A 00
port 22C-22E 00
port 2F8-2F9 00
port 2FA 01
port 2FB-2FC 00
port 2FD 60
port 2FE B0
port 2FF-306 00
port 307 80
port 308-309 00
port 30A 50
port 30B 43
port 30C-30F 00
cycle 310 52 52 54 54 00 00 12 12
port 31F 00
port 376 00
port 378 AA
port 379 D9
port 37A CC
port 388-38B 00
port 3C0-3C4 00
port 3C5 03
port 3C6-3C7 00
port 3C8 10
cycle 3C9 00 00 00 00 00 2A 00 2A
port 3CA-3CB 00
port 3CC 67
port 3CD 00
port 3CE 05
port 3CF 10
port 3D4 0B
port 3D5 0E
cycle 3DA 09 00 09 00 09 00 09 00
port 3F1 C0
port 3F2 0C
port 3F3 00
port 3F4 80
port 3F5-3F6 00
port 3F7 80
port 3F8 00
port 3F9 05
port 3FA C1
port 3FB 13
port 3FC 0B
port 3FD 60
port 3FE B0
port 3FF 00

# Not captured: the interrupt masks and what the PC shows in memory,
# measured on the same QEMU PC (the DOS rig's freedos PC, SeaBIOS) at the
# FreeDOS prompt on 2027-01-03 by a .COM that read ports 21h and A1h, the
# words at 0040:0000 and every 2 KB of C000h..EFFFh. The masks are those
# of the DOS prompt, where a DOS program meets them: a Linux guest just
# booted masks what its own drivers do not use, which says nothing of DOS.
port 21 B8         # timer, keyboard, cascade, floppy open
port A1 8E         # RTC, PS/2 mouse, coprocessor, primary IDE open
bios 3F8 2F8 0 0 378 0 0
rom  C000 40       # VGA BIOS: 55 AA 4E, 39 KB, rounded up to its 2 KB step
ram  CA00 120      # reads 00h throughout: something answers, RAM by the look
rom  E800 32       # 55 AA 40, most of it 00h
