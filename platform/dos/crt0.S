/*
 * Entry of a .COM program.  DOS enters at 100h with CS = DS = ES = SS =
 * the PSP's segment.  Here: the stack at the top of our memory (the
 * 64 KiB segment, or less when DOS gave us less), the BSS cleared, then
 * dos_start builds the argument and environment vectors, and main runs;
 * its result goes to exit.
 *
 * The compiler's 16-bit code uses 32-bit registers, so ESP and EBP must
 * not carry anything in their upper halves.
 */
	.code16gcc
	.section .text.entry, "ax", @progbits
	.globl	_start
_start:
	cld
	/* Paragraphs we own: PSP:02h holds the segment past our block. */
	movw	0x02, %ax
	movw	%cs, %dx
	subw	%dx, %ax
	movl	$0xfffc, %ebx
	cmpw	$0x1000, %ax
	jae	1f
	movzwl	%ax, %ebx
	shll	$4, %ebx
	andl	$0xfffc, %ebx
1:
	/* Room for the BSS and the start-up's own stack at least. */
	movl	$_end + 0x200, %ecx
	cmpl	%ecx, %ebx
	jb	no_memory
	movl	%ebx, %esp
	xorl	%ebp, %ebp

	movl	$__bss_start, %edi
	movl	$_end, %ecx
	subl	%edi, %ecx
	xorl	%eax, %eax
	rep stosb

	/* Everything is compiled with -mregparm=3: the first three
	   arguments travel in EAX, EDX and ECX. */
	movl	%ebx, %eax
	calll	dos_start
	movl	dos_argc, %eax
	movl	dos_argv, %edx
	movl	dos_envp, %ecx
	calll	main
	calll	exit

no_memory:
	movl	$no_memory_text, %edx
	movb	$0x09, %ah
	int	$0x21
	movw	$0x4cff, %ax
	int	$0x21

	.section .rodata
no_memory_text:
	.ascii	"Not enough memory\r\n$"

	.section .note.GNU-stack, "", @progbits
