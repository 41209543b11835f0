port 3FF-3F8 00
