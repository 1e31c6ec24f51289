/*
 * The .COM layout (tiny model): one segment holding the PSP at 0, then
 * code, read-only data, data and BSS from 100h on.  The image file holds
 * everything from 100h to the end of the data; the BSS is cleared by the
 * start-up.
 */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
	. = 0x100;
	.text : {
		KEEP(*(.text.entry))
		*(.text .text.*)
	}
	.rodata : {
		*(.rodata .rodata.*)
	}
	.data : {
		__init_array_start = .;
		KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
		KEEP(*(.init_array))
		__init_array_end = .;
		*(.data .data.*)
	}
	.bss (NOLOAD) : {
		__bss_start = .;
		*(.bss .bss.*)
		*(COMMON)
	}
	. = ALIGN(4);
	_end = .;

	/DISCARD/ : {
		*(.comment)
		*(.note .note.*)
		*(.eh_frame .eh_frame_hdr)
		*(.ctors .dtors .fini_array .fini_array.*)
	}
}

ASSERT(_end <= 0xf000, "the program does not fit a .COM segment")
