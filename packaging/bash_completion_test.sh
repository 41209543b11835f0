#!/bin/bash
# The completion's answers for a few command lines: prints each that
# differs from what is expected and fails.
set -u
source "$(dirname "$0")/volka.bash-completion"
command=volka completion=_volka
source "$(dirname "$0")/completion_check.sh"
check FREE -- fr
check FREE -- FR
check R REPORT RESET RPT RST -- r
check S SAMPLE STATUS -- s
check M0 M1 M2 M3 -- m
check -- M2 m              # a method only as the first word
check FREE -- M2 F
check --help --version -- -
check --version -- --v
check -- 0x3F
check FREE USED SAMPLE TSR S REPORT RPT R RESET RST Z STATUS I UNLOAD U HELP M0 M1 M2 M3 -- ''
# Nothing after a complete command line.
check -- FREE ''
check -- m1 used ''
check -- REPORT ''
check -- u ''
check -- HELP ''
check -- FREE -
# SAMPLE: its ticks, then a port, then a count, then nothing.
check 18 182 1092 -- SAMPLE ''
check 0x300 0x320 0x330 0x340 0x360 0x378 0x3BC 0x3E8 0x3F8 -- SAMPLE 18 0x3
check 0x378 -- M2 tsr 18 0x37
check 1 16 128 -- s 18 "'\$378'" 1
check -- SAMPLE 18 0x378 4 ''
check -- SAMPLE x ''
# A survey of a port: its count, then nothing.
check 1 2 4 8 16 32 64 128 256 -- '$300' ''
check 2 256 -- M3 768 2
check -- 0x3F8 8 ''
check -- 0x3F8 8 -
check -- FOO ''
exit $failed
