port 3F8- 00
