# a comment line

port 3F8 0	# receive buffer
port 300-31f FF
cycle 3DA 00 09 01
cycle 40-42 12 34
floating 7e
alias off
dos 3.30
ems 0
drive D /srv/dos
drive e: data files
