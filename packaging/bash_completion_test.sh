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
exit $failed
