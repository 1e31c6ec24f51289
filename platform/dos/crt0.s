! Entry of a .COM program.  DOS enters at 100h with CS = DS = ES = SS =
! the PSP's segment.  Here: the stack at the top of our memory (the
! 64 KiB segment, or less when DOS gave us less), the BSS cleared, then
! dos_start builds the argument and environment vectors and runs main,
! whose result goes to exit.  With too little memory for the program, its
! BSS and a working stack: "Not enough memory" and exit code 255.

STACK_RESERVE = $1000		! what main and everything after it may use

	.text
	entry	start
	import	_dos_start
start:
	cld
	! Paragraphs we own: PSP:02h holds the segment past our block.
	mov	ax,[2]
	mov	dx,cs
	sub	ax,dx
	mov	bx,#$FFFE
	cmp	ax,#$1000
	jae	have_top
	mov	cl,*4
	shl	ax,cl
	mov	bx,ax
have_top:
	mov	ax,#__end+STACK_RESERVE+$10
	cmp	bx,ax
	jb	no_memory
	mov	sp,bx

	mov	di,#__edata
	mov	cx,#__end
	sub	cx,di
	xor	al,al
	rep
	stosb

	push	bx
	call	_dos_start

no_memory:
	mov	dx,#no_memory_text
	mov	ah,*9
	int	$21
	mov	ax,#$4CFF
	int	$21

	.data
no_memory_text:
	.ascii	"Not enough memory"
	.byte	13, 10, $24
