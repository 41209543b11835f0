# The DOS edition's toolchain: the host's GCC making real-mode code for a
# 386 (-m16), freestanding, without exceptions, RTTI or the 32-bit libgcc.
# Used with -DVOLKA_PLATFORM=dos; the Linux build passes both itself.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)

find_program(VOLKA_DOS_GXX NAMES g++ REQUIRED)
find_program(VOLKA_DOS_GCC NAMES gcc REQUIRED)
set(CMAKE_CXX_COMPILER ${VOLKA_DOS_GXX})
set(CMAKE_C_COMPILER ${VOLKA_DOS_GCC})
set(CMAKE_ASM_COMPILER ${VOLKA_DOS_GCC})

# Builtins stay on (-fbuiltin): copies of a known size are written out in
# place, as on Linux. No x87 code: a floating-point operation fails to link.
set(VOLKA_DOS_CODE_FLAGS
    "-m16 -march=i386 -mno-80387 -ffreestanding -fbuiltin -fno-pic -fno-stack-protector -fno-asynchronous-unwind-tables")
set(CMAKE_CXX_FLAGS_INIT
    "${VOLKA_DOS_CODE_FLAGS} -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit")
set(CMAKE_C_FLAGS_INIT "${VOLKA_DOS_CODE_FLAGS}")
set(CMAKE_ASM_FLAGS_INIT "-m16")
# Small beats fast here: the image has to fit one segment with its heap and
# stack. No debug information: it goes nowhere in the executable.
foreach(config DEBUG RELEASE RELWITHDEBINFO MINSIZEREL)
  set(CMAKE_CXX_FLAGS_${config}_INIT "-Os")
  set(CMAKE_C_FLAGS_${config}_INIT "-Os")
endforeach()
# Only what the program brings: no C library, no start files, no libgcc.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m16 -nostdlib -static -Wl,--gc-sections -Wl,--build-id=none")

# The compiler checks compile only: a test program cannot link without the
# program's own runtime.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
