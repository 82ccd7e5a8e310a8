/* BRISKEL.COM: one 64 KiB segment, loaded at offset 100h after the PSP. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

STACK_SIZE = 0x1000;

SECTIONS
{
    __psp = 0;
    . = 0x100;
    .text : {
        KEEP(*(.text.entry))
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    .got : { *(.got .got.*) }
    .rel.dyn : { *(.rel.*) }
    .init_array : { *(.init_array .init_array.*) *(.ctors .ctors.*) }
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        _end = .;
    }
    __stack_limit = _end + STACK_SIZE;
    __paragraphs_needed = (__stack_limit + 15) / 16;
    /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) }
}

ASSERT(SIZEOF(.got) == 0, "a .got section: is -fno-pic missing?")
ASSERT(SIZEOF(.rel.dyn) == 0, "relocations left: is -fno-pic missing?")
ASSERT(SIZEOF(.init_array) == 0, "static constructors: the .COM runs none")
ASSERT(_end + STACK_SIZE <= 0xFFFE, "image, data and stack do not fit the 64 KiB segment")
