/* A small-model DOS executable: an MZ header without relocations, the code
   segment, then the data segment (read-only data, data, zeroed data, stack).
   Both segments are linked at offset 0, so near code addresses are offsets
   in CS and near data addresses are offsets in DS = SS. Link with
   --no-check-sections (the segments overlap as addresses, not in the file)
   and turn the result into the file with objcopy -O binary. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

stackBytes = DEFINED(stackBytes) ? stackBytes : 8192;

SECTIONS
{
  .header 0 : AT(0)
  {
    SHORT(0x5A4D)                           /* "MZ" */
    SHORT(__file_bytes % 512)               /* bytes in the last page */
    SHORT((__file_bytes + 511) / 512)       /* pages of 512 bytes */
    SHORT(0)                                /* relocations */
    SHORT(2)                                /* header paragraphs */
    SHORT(__extra_paragraphs)               /* needed beyond the file */
    SHORT(0xFFFF)                           /* wanted: all, start-up shrinks it */
    SHORT(__code_paragraphs)                /* SS, from the load segment */
    SHORT(__stack_top)                      /* SP */
    SHORT(0)                                /* checksum */
    SHORT(_start)                           /* IP */
    SHORT(0)                                /* CS, from the load segment */
    SHORT(0x1C)                             /* relocation table offset */
    SHORT(0)                                /* overlay */
    . = 32;
  }

  .text 0 : AT(32)
  {
    *(.text.start)
    *(.text .text.*)
    . = ALIGN(16);
  }
  __code_bytes = SIZEOF(.text);
  __code_paragraphs = __code_bytes / 16;

  .data 0 : AT(32 + __code_bytes)
  {
    /* Nothing lives at offset 0, so a null pointer never names an object. */
    LONG(0) LONG(0) LONG(0) LONG(0)
    *(.rodata .rodata.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*) .init_array .ctors))
    __init_array_end = .;
    *(.data .data.*)
    . = ALIGN(16);
  }
  __data_bytes = SIZEOF(.data);
  __file_bytes = 32 + __code_bytes + __data_bytes;

  .bss __data_bytes (NOLOAD) :
  {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(16);
    __bss_end = .;
    . += stackBytes;
    __stack_top = .;
  }
  __extra_paragraphs = (__stack_top - __data_bytes) / 16;
  __data_paragraphs = __stack_top / 16;

  /* The linker's tables for dynamic or position-independent code: empty here. */
  .got 0 (NOLOAD) : { *(.got) *(.got.plt) *(.igot.plt) *(.iplt) }
  .rel 0 (NOLOAD) : { *(.rel.*) *(.rela.*) }

  /* Debugging information, outside the file. */
  .debug_info 0 : { *(.debug_info) }
  .debug_abbrev 0 : { *(.debug_abbrev) }
  .debug_line 0 : { *(.debug_line) }
  .debug_line_str 0 : { *(.debug_line_str) }
  .debug_str 0 : { *(.debug_str) }
  .debug_aranges 0 : { *(.debug_aranges) }
  .debug_loclists 0 : { *(.debug_loclists) }
  .debug_rnglists 0 : { *(.debug_rnglists) }
  .debug_frame 0 : { *(.debug_frame) }

  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.fini_array .dtors) }
}

ASSERT(SIZEOF(.got) == 0 && SIZEOF(.rel) == 0, "code that needs a GOT or run-time relocations")

ASSERT(__code_bytes <= 0x10000, "near code is over 64 KB")
ASSERT(__stack_top <= 0xFFF0, "near data and stack are over 64 KB")
