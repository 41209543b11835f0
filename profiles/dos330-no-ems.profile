# An older AT clone: DOS 3.30, no expanded memory driver, a second drive
# letter, and a bus that floats low, so empty ports read 00h, not FFh.
# Methods 0 and 2 then call nothing free; 1 and 3 still find empty ports.

dos 3.30
ems 0
floating 00

# D: is the host directory next to this file (a relative directory resolves
# against the profile's own directory).
drive D .

port 378 00     # LPT1 data
port 379 DF     # LPT1 status: printer on line
port 37A CC     # LPT1 control
cycle 3DA 00 01 00 09   # CGA status: display enable and retrace toggle
