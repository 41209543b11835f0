# The DOS edition, VOLKA.EXE, made by the Linux build as a second build of
# this tree in dos/ (VOLKA_PLATFORM=dos, the -m16 toolchain), wherever that
# toolchain works. For the rest of the Linux build:
#   VOLKA_DOS_FOUND       ON when the DOS edition is built
#   volka_dos             the target that builds it
#   VOLKA_DOS_EXECUTABLE  the full path of VOLKA.EXE
#   VOLKA_DOS_READER      PORTRD.COM, the minimal reader of the DOS tests
#   VOLKA_DOS_ROUNDS      ROUNDS.COM, which times rounds of a DOS program
#   VOLKA_DOS_CONTRACT    CTRUN.EXE, the platform contract's runner on DOS
#   VOLKA_DOS_KERNEL_PASS KPCHECK.EXE, the kernel's sample pass against the core's
#   VOLKA_DOS_HOOK_TSR    HOOKTSR.COM, a TSR that hooks INT 8 and 2Fh after another
#   VOLKA_DOS_MEMORY_FREE MEMFREE.COM, the largest free block and the vectors
#   VOLKA_DOS_MEMORY_SUM  MEMSUM.COM, a foreground program that checks itself
#   VOLKA_DOS_PORT_WRITER PORTWR.COM, which writes a port of the rig's PC
#   VOLKA_DOS_AT_PROMPT   ATPROMPT.COM, which waits as the shell at its prompt
#   VOLKA_DOS_BUSY_RUN    BUSYRUN.COM, which runs a program while print screen looks busy
#   VOLKA_DOS_PARENT      PARENT.COM, which runs a program and ends
#   VOLKA_DOS_FAULT_RUN   FAULTRUN.COM, which runs a program with a fault at a DOS call
#   VOLKA_DOS_DELETE_FILE DELFILE.COM, which deletes a file, hidden or not
#   VOLKA_DOS_STACK_USE   STACKUSE.COM, how deep the kernel's wakes went into its stack
#   VOLKA_DOS_MAP         VMAP.EXE, the map of volka's output on the DOS PC
#   VOLKA_DOS_KEY_STUFF   KEYSTUFF.COM, which puts keys into the BIOS keyboard buffer
#   VOLKA_DOS_PC_FACTS    PCFACTS.COM, the IRQ masks and upper memory, read on their own
#   VOLKA_DOS_MEMORY_FENCE FENCE.COM, which runs a program with its memory fenced and checks the fence
set(VOLKA_DOS_FOUND OFF)
set(VOLKA_DOS_EXECUTABLE "")
set(VOLKA_DOS_READER "")
set(VOLKA_DOS_ROUNDS "")
set(VOLKA_DOS_CONTRACT "")
set(VOLKA_DOS_KERNEL_PASS "")
set(VOLKA_DOS_HOOK_TSR "")
set(VOLKA_DOS_MEMORY_FREE "")
set(VOLKA_DOS_MEMORY_SUM "")
set(VOLKA_DOS_PORT_WRITER "")
set(VOLKA_DOS_AT_PROMPT "")
set(VOLKA_DOS_BUSY_RUN "")
set(VOLKA_DOS_PARENT "")
set(VOLKA_DOS_FAULT_RUN "")
set(VOLKA_DOS_DELETE_FILE "")
set(VOLKA_DOS_STACK_USE "")
set(VOLKA_DOS_MAP "")
set(VOLKA_DOS_KEY_STUFF "")
set(VOLKA_DOS_PC_FACTS "")
set(VOLKA_DOS_MEMORY_FENCE "")
if(NOT VOLKA_DOS)
  return()
endif()

# g++ -m16 with the 32-bit headers of the C++ library (g++-multilib).
set(probe_dir ${PROJECT_BINARY_DIR}/dos-toolchain-probe)
file(WRITE ${probe_dir}/probe.cc
  "#include <optional>\n#include <string>\n"
  "std::optional<int> Probe(const std::string& s) { return static_cast<int>(s.size()); }\n")
execute_process(
  COMMAND g++ -m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -std=c++20
    -c probe.cc -o probe.o
  WORKING_DIRECTORY ${probe_dir}
  RESULT_VARIABLE probe_result OUTPUT_QUIET ERROR_QUIET)
if(NOT probe_result EQUAL 0)
  message(STATUS "No DOS edition: g++ -m16 does not compile C++ here (g++-multilib missing?)")
  return()
endif()

include(ExternalProject)
set(VOLKA_DOS_FOUND ON)
set(VOLKA_DOS_EXECUTABLE ${PROJECT_BINARY_DIR}/dos/VOLKA.EXE)
set(VOLKA_DOS_READER ${PROJECT_BINARY_DIR}/dos/PORTRD.COM)
set(VOLKA_DOS_ROUNDS ${PROJECT_BINARY_DIR}/dos/ROUNDS.COM)
set(VOLKA_DOS_CONTRACT ${PROJECT_BINARY_DIR}/dos/CTRUN.EXE)
set(VOLKA_DOS_KERNEL_PASS ${PROJECT_BINARY_DIR}/dos/KPCHECK.EXE)
set(VOLKA_DOS_HOOK_TSR ${PROJECT_BINARY_DIR}/dos/HOOKTSR.COM)
set(VOLKA_DOS_MEMORY_FREE ${PROJECT_BINARY_DIR}/dos/MEMFREE.COM)
set(VOLKA_DOS_MEMORY_SUM ${PROJECT_BINARY_DIR}/dos/MEMSUM.COM)
set(VOLKA_DOS_PORT_WRITER ${PROJECT_BINARY_DIR}/dos/PORTWR.COM)
set(VOLKA_DOS_AT_PROMPT ${PROJECT_BINARY_DIR}/dos/ATPROMPT.COM)
set(VOLKA_DOS_BUSY_RUN ${PROJECT_BINARY_DIR}/dos/BUSYRUN.COM)
set(VOLKA_DOS_PARENT ${PROJECT_BINARY_DIR}/dos/PARENT.COM)
set(VOLKA_DOS_FAULT_RUN ${PROJECT_BINARY_DIR}/dos/FAULTRUN.COM)
set(VOLKA_DOS_DELETE_FILE ${PROJECT_BINARY_DIR}/dos/DELFILE.COM)
set(VOLKA_DOS_STACK_USE ${PROJECT_BINARY_DIR}/dos/STACKUSE.COM)
set(VOLKA_DOS_MAP ${PROJECT_BINARY_DIR}/dos/VMAP.EXE)
set(VOLKA_DOS_KEY_STUFF ${PROJECT_BINARY_DIR}/dos/KEYSTUFF.COM)
set(VOLKA_DOS_PC_FACTS ${PROJECT_BINARY_DIR}/dos/PCFACTS.COM)
set(VOLKA_DOS_MEMORY_FENCE ${PROJECT_BINARY_DIR}/dos/FENCE.COM)
ExternalProject_Add(volka_dos
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${PROJECT_BINARY_DIR}/dos
  CMAKE_ARGS
    -DVOLKA_PLATFORM=dos
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/dos-m16.cmake
    -DCMAKE_BUILD_TYPE=MinSizeRel
    -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}
  # A small build beside the Linux one: a few jobs are enough.
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --parallel 4
  # Its own build decides what is out of date.
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${VOLKA_DOS_EXECUTABLE} ${VOLKA_DOS_READER} ${VOLKA_DOS_ROUNDS}
    ${VOLKA_DOS_CONTRACT} ${VOLKA_DOS_KERNEL_PASS} ${VOLKA_DOS_HOOK_TSR} ${VOLKA_DOS_MEMORY_FREE}
    ${VOLKA_DOS_MEMORY_SUM} ${VOLKA_DOS_PORT_WRITER} ${VOLKA_DOS_AT_PROMPT} ${VOLKA_DOS_BUSY_RUN}
    ${VOLKA_DOS_PARENT} ${VOLKA_DOS_FAULT_RUN} ${VOLKA_DOS_DELETE_FILE}
    ${VOLKA_DOS_STACK_USE} ${VOLKA_DOS_MAP} ${VOLKA_DOS_KEY_STUFF}
    ${VOLKA_DOS_PC_FACTS} ${VOLKA_DOS_MEMORY_FENCE})
