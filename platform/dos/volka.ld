/* VOLKA.EXE: one segment for code, data, heap and stack (CS = DS = ES =
   SS), its image at offset 0 of the segment, so the program stores no
   segment value and runs at any paragraph. The 32-byte EXE header is
   written here; the image needs no relocation. */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The stack sits right after the data, the heap between the stack and the
   end of the memory DOS gives, so that the memory block can be cut down to
   what the heap holds. DOS starts the program only with room for the data,
   the stack and MinHeapBytes of heap; it gives at most the whole 64 KB. */
StackBytes = 0x1800;
MinHeapBytes = 0x1000;
HeaderBytes = 32;

SECTIONS {
  /* Never loaded: its address only keeps it apart from the image's. */
  .header 0x10000000 : AT(0) {
    SHORT(0x5A4D)                                /* "MZ" */
    SHORT((HeaderBytes + __loaded_end) % 512)    /* bytes in the last page */
    SHORT((HeaderBytes + __loaded_end + 511) / 512) /* pages of 512 bytes: what DOS loads */
    SHORT(0)                                     /* relocations */
    SHORT(HeaderBytes / 16)                      /* header paragraphs */
    SHORT((__memory_min_end - __loaded_end + 15) / 16) /* memory needed beyond it: the rest too */
    SHORT((0x10000 - __loaded_end) / 16)         /* memory wanted: the rest of the segment */
    SHORT(0)                                     /* SS, relative to the image */
    SHORT(__boot_stack)                          /* SP, for the start code's first steps */
    SHORT(0)                                     /* checksum, unused */
    SHORT(_start)                                /* IP */
    SHORT(0)                                     /* CS, relative to the image */
    SHORT(0x1C)                                  /* relocation table, empty */
    SHORT(0)                                     /* overlay */
    LONG(0)                                      /* to 32 bytes */
  }

  .text 0 : AT(HeaderBytes) {
    *(.text.start)
    /* --- The resident kernel: what stays in memory once the program is
       resident, and all that a wake runs or touches before it reaches the
       image. One relocatable object (link_kernel.sh checks that it refers
       to nothing outside itself). Its stack and, from __kernel_end on,
       its verdict bits, as many as the sampled range needs, are the
       overlay: memory on top of the code that follows, used only once the
       installing run has saved its image, so not in the file. */
    *volka_kernel.o(.text .text.*)
    *volka_kernel.o(.rodata .rodata.*)
    *volka_kernel.o(.data .data.*)
    *volka_kernel.o(.bss .bss.* COMMON)
    . = ALIGN(4);
  }
  .kernel_overlay (NOLOAD) : {
    *volka_kernel.o(.kernel_overlay.*)
    . = ALIGN(2);
  }
  __kernel_end = .;
  .text.program ADDR(.kernel_overlay) : AT(HeaderBytes + ADDR(.kernel_overlay)) {
    /* --- end of the resident kernel */
    /* The loaded part: what a survey runs and what it can fail with. The
       optimiser's code as rest_sections.py lists it for this executable
       (all of it for one that is not split), then all code of the other
       objects, the build's (named *.obj; the optimiser's is not). */
    INCLUDE loaded_text.ld
    *.obj(.text.hot .text.hot.*)
    *.obj(.text .text.*)
  }
  /* Ends aligned for .data's table of constructors: padding at the end
     of .data is not written to the file when .data holds nothing else
     (and no rest follows), and the header must not count bytes the file
     lacks. */
  .rodata : {
    INCLUDE loaded_rodata.ld
    *.obj(.rodata .rodata.*)
    . = ALIGN(4);
  }
  /* The table of the rest's entries (shell/rest_of_program.cc), loaded:
     the one place the loaded part may refer to the rest from. */
  .rest_entries : {
    KEEP(*(.rodata.*RestEntries*))
    . = ALIGN(4);
  }
  .data : {
    *(.data .data.* .data.rel.ro .data.rel.ro.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  }
  /* Relocations left for run time, which a flat image cannot take: there
     are none, but the linker makes the empty section anyway, and placed
     on its own it would land between .rodata and .data. */
  .rel.dyn : { *(.rel.*) }
  ASSERT(SIZEOF(.rel.dyn) == 0, "the image needs relocating at run time")
  __loaded_end = .;

  /* The rest: in the file after what DOS loads, read to these addresses
     when a command needs it (rest_of_image.h). A survey never runs it. */
  __rest_start = ABSOLUTE(.);
  .rest : {
    /* The kernel's part of the installing run, which SAMPLE alone runs:
       far from the kernel, so that the stack and the verdict bits, which
       land on the code that follows it, never reach it. */
    *volka_kernel.o(.kernel_install)
    *(.text .text.*)
    *(.rodata .rodata.*)
    . = ALIGN(2);
  }
  __rest_end = ABSOLUTE(.);
  __rest_file_offset = HeaderBytes + __rest_start;
  __image_end = .;
  ASSERT(volka_ems_name == 0x0A, "the EMS manager's name must stay at offset 0Ah of the kernel")

  .bss (NOLOAD) : ALIGN(4) {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(16);
    __bss_end = .;
  }
  __stack_top = __bss_end + StackBytes;
  __heap_start = __stack_top;
  __boot_stack = __stack_top;
  __memory_min_end = __heap_start + MinHeapBytes;
  ASSERT(__memory_min_end <= 0x10000, "code, data, heap and stack do not fit into one segment")

  /* The program ends with INT 21h 4Ch: no destructor runs, nothing unwinds. */
  /DISCARD/ : {
    *(.fini_array .fini_array.* .dtors .dtors.*)
    *(.eh_frame .eh_frame_hdr .gcc_except_table)
    *(.comment .note .note.*)
  }
}

/* The loaded part reaches the rest only through .rest_entries: any other
   reference into it fails the link. */
NOCROSSREFS_TO(.rest .text .text.program .rodata .data)
