floating 00
floating FF
