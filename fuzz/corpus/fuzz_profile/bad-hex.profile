port 3G8 00
