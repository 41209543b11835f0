cycle 40 12
