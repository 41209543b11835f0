# The reference PC: a mid-1990s PC/AT-compatible ISA machine at the DOS
# prompt, every device idle. Each value is what the device's register reads
# in that state; ports no device answers read the floating bus.
#
# Devices: DMA, PIC, PIT, keyboard controller, RTC, IDE, game port, sound
# card at 220h (with its MPU-401 at 330h and OPL at 388h), NE2000-style
# network card at 300h, LPT1, COM1, COM2, VGA, floppy controller.

dos 6.22
ems 1024           # EMM386 with 16 MB free
floating FF
alias on           # ISA cards decode ten address bits

# --- 8237 DMA controller 1 (channels 0-3) ------------------------------
# Address and count registers are read low byte, then high byte, through
# one flip-flop. Count FFFFh: the last transfer reached terminal count.
cycle 00 40 2C     # ch0 address
port  01 FF        # ch0 count
port  02 00        # ch1 address
port  03 FF        # ch1 count
cycle 04 00 7E     # ch2 address: the floppy's last sector landed below 7E00h
port  05 FF        # ch2 count
port  06 00        # ch3 address
port  07 FF        # ch3 count
port  08 00        # status: no request, terminal count flags read and cleared
port  0D 00        # temporary register

# --- 8259 interrupt controllers ----------------------------------------
cycle 20 00 01     # master IRR: the timer's request comes and goes
port  21 B8        # master IMR: timer, keyboard, cascade and IRQ6 unmasked
port  A0 00        # slave IRR
port  A1 9D        # slave IMR: IRQ9, IRQ13 (FPU), IRQ14 (IDE) unmasked

# --- What the PC shows of itself in memory ----------------------------------
# The BIOS's port table, as the serial and parallel ports below answer, and
# upper memory: the VGA BIOS, the network card's boot ROM, EMM386's page
# frame of four 16 KB pages (the ems line); the rest reads FFh.
bios 3F8 2F8 0 0 378 0 0   # COM1, COM2, COM3, COM4, LPT1, LPT2, LPT3
rom  C000 32       # VGA BIOS
rom  C800 16       # NE2000's boot ROM
ram  D000 64       # EMS page frame

# --- 8254 timer ----------------------------------------------------------
# Counters count down between reads. 43h is the write-only control word.
cycle 40 C2 8E 84 8E 46 8E 08 8E CA 8D 8C 8D   # ch0, 18.2 Hz tick, low/high
cycle 41 12 0E 0B 07 04 00 10 0D 09 06 02      # ch1, DRAM refresh, low byte only
cycle 42 33 05                                 # ch2, speaker, gate off: 0533h held

# --- 8042 keyboard controller and system port ------------------------------
port  60 9C        # output buffer: the release of Enter, the last key typed
cycle 61 20 30     # port B: bit 4 toggles with each refresh cycle
port  64 1C        # status: buffers empty, system flag, last write a command

# --- MC146818 RTC ----------------------------------------------------------
# 70h is the write-only index; the BIOS left it at register D.
port  71 80        # register D: valid RAM and time

# --- DMA page registers --------------------------------------------------
port  80-8F 00     # 80h holds the last POST code, 00

# --- 8237 DMA controller 2 (channels 4-7), word-spaced: A0 is not decoded -
port  C0-C3 00     # ch4 (cascade) address and count
cycle C4-C5 00 40  # ch5 address: the sound card's 16-bit channel
port  C6-C7 FF     # ch5 count
port  C8-CB 00     # ch6 address
port  CC-CF FF     # ch6 count
port  D0-D1 00     # status

# --- IDE primary channel: drive 0 ready, idle ------------------------------
port  1F0 00       # data (no transfer in progress)
port  1F1 00       # error
port  1F2 00       # sector count
port  1F3 01       # sector number
port  1F4 00       # cylinder low
port  1F5 00       # cylinder high
port  1F6 A0       # drive/head: drive 0, head 0
port  1F7 50       # status: ready, seek complete
port  3F6 50       # alternate status

# --- Game port -----------------------------------------------------------
# The sound card's game port decodes 201h only. A joystick is attached and
# the one-shots of its X and Y axes run out one after the other.
cycle 201 F3 F1 F0 F0 F3 F2 F0

# --- Sound card at 220h (SB16-style) ---------------------------------------
port  220 00       # FM status, left
port  222 00       # FM status, right
port  224 80       # mixer index, left at the IRQ setting
port  225 02       # mixer data: IRQ 5
port  228 00       # FM status
port  22A AA       # DSP read data: the ready byte of its last reset
port  22C 7F       # DSP write status: ready for a command
port  22E 7F       # DSP read status: no data waiting
port  331 80       # MPU-401 status: no data, ready for a command
port  388 00       # OPL status

# --- NE2000-style network card at 300h (RTL8019-style) ---------------------
port  300 22       # command: started, page 0, remote DMA aborted
port  301 00       # current local DMA address, low
port  302 46       # current local DMA address, high
port  303 4C       # boundary
port  304 01       # transmit status: the last packet went out
port  305 00       # collisions
port  306 00       # FIFO
port  307 00       # interrupt status: nothing pending
port  308 20       # current remote DMA address, low: past the station PROM
port  309 00       # current remote DMA address, high
port  30A 50       # chip ID, "P"
port  30B 70       # chip ID, "p"
port  30C 01       # receive status: the last packet came in intact
port  30D-30F 00   # tally counters
# Data port: a remote DMA read of the station address PROM, each byte doubled.
cycle 310 00 00 00 00 E8 E8 12 12 34 34 56 56 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 57 57 57 57

# --- LPT1 --------------------------------------------------------------------
port  378 00       # data
port  379 DF       # status: printer on line, not busy, no error
port  37A CC       # control: select, not initialising, IRQ off

# --- COM2 (16550A, external modem switched on, no call) ------------------
port  2F8 00       # receive buffer
port  2F9 00       # interrupt enable
port  2FA 01       # interrupt ident: FIFOs off, nothing pending
port  2FB 03       # line control: 8 data bits, no parity, 1 stop bit
port  2FC 08       # modem control: OUT2
port  2FD 60       # line status: transmitter empty
port  2FE 30       # modem status: CTS, DSR
port  2FF 00       # scratch

# --- COM1 (16550A with FIFOs on) ----------------------------------------------
port  3F8 00       # receive buffer
port  3F9 00       # interrupt enable
port  3FA C1       # interrupt ident: FIFOs on, nothing pending
port  3FB 03       # line control: 8 data bits, no parity, 1 stop bit
port  3FC 0B       # modem control: DTR, RTS, OUT2
port  3FD 60       # line status: transmitter empty
port  3FE B0       # modem status: CTS, DSR, DCD
port  3FF 00       # scratch

# --- VGA, colour text mode 3 -------------------------------------------------
port  3C0 20       # attribute index, palette address source set
port  3C1 00       # attribute data
port  3C2 10       # input status 0
port  3C3 01       # video subsystem enable
port  3C4 00       # sequencer index
port  3C5 03       # sequencer reset register
port  3C6 FF       # DAC pixel mask
port  3C7 00       # DAC state
port  3C8 00       # DAC write index
# DAC data: each read moves on one colour component of the palette.
cycle 3C9 00 00 00 00 00 2A 00 2A 00 00 2A 2A 2A 00 00 2A 00 2A 2A 15 00 2A 2A 2A
port  3CA 00       # feature control
port  3CC 67       # miscellaneous output: colour, 28 MHz clock, RAM on
port  3CE 00       # graphics controller index
port  3CF 00       # set/reset
port  3D4 0F       # CRTC index: cursor location, low
port  3D5 50       # CRTC data: the cursor at the start of the second row
# Input status 1: display enable and vertical retrace come and go.
cycle 3DA 00 01 00 01 00 09 09 01

# --- Floppy controller (82077-style) -------------------------------------------
port  3F2 0C       # digital output: controller enabled, DMA on, motors off
port  3F4 80       # main status: ready for a command
port  3F5 00       # data
port  3F7 FE       # digital input: disk changed; IDE drive address, drive 0
