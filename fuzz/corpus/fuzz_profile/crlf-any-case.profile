PORT 3F8 42
Alias ON
drive c ../dos # its C:
