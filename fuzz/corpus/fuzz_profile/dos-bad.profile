dos 6.2
