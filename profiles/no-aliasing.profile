# A bus whose cards decode all sixteen address bits: nothing aliases. The
# card at 3F8h is then not seen again at 7F8h, BF8h...; and 400h, which
# methods 0 and 1 read as the neighbour of 3FFh, is a port of its own.

alias off
port 3F8-3FF 00     # a card whose registers all read 00h
port 400 5A         # a register of a device that decodes all sixteen bits
