drive 1 /a
