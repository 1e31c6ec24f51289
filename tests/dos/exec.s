! int dos_exec(const char *program, void *parameters, unsigned short *error)
! DOS EXEC (function 4B00h): runs program with the parameter block.  0 when
! the child ran, or -1 with DOS's error code in *error.  DOS may return
! from EXEC with any register changed but CS and IP, so the stack pointer
! is kept where CS finds it (CS = SS in a .COM program).

	.text
	export	_dos_exec
_dos_exec:
	push	bp
	mov	bp,sp
	push	si
	push	di
	push	ds
	push	es
	mov	dx,4[bp]
	mov	bx,6[bp]
	mov	[saved_sp],sp
	mov	ax,#$4B00
	int	$21
	mov	bx,cs
	cli
	mov	ss,bx
	seg	cs
	mov	sp,[saved_sp]
	sti
	pop	es
	pop	ds
	pop	di
	pop	si
	mov	bp,sp
	jc	failed
	xor	ax,ax
	pop	bp
	ret
failed:
	mov	bx,8[bp]
	mov	[bx],ax
	mov	ax,#-1
	pop	bp
	ret

	.bss
saved_sp:
	.blkw	1
