port 7F8 55
cycle FFF0-FFFF 1 2 3
port 3F8 AA
