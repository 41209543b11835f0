port 3F8 00
serial 3F8 00
