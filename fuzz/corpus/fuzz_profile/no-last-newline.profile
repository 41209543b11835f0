floating 00
port 0-3FF 12