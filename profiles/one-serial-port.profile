# A bare ISA bus with one card: a 16550A serial port at 3F8h (COM1), idle.
# Everything else reads the floating bus. Try it with each method:
#   VOLKA_MACHINE=profiles/one-serial-port.profile volka M1 '$3F0' 16

port 3F8 00     # receive buffer
port 3F9 00     # interrupt enable
port 3FA C1     # interrupt ident: FIFOs on, nothing pending
port 3FB 03     # line control: 8N1
port 3FC 0B     # modem control: DTR, RTS, OUT2
port 3FD 60     # line status: transmitter empty
port 3FE B0     # modem status: CTS, DSR, DCD
port 3FF 00     # scratch
