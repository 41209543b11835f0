port 300-30F 00
port 308 FF
