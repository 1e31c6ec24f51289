! Interrupt 21h with every register, and far memory: what the DOS
! helpers build on.  bcc's convention: arguments on
! the stack, the first at 4[bp] after the frame is set up; the result in
! AX; BP, SI and DI (and DS, ES, which always hold our segment) kept.

	.text

! void dos_call(struct dos_regs *regs): interrupt 21h with AX, BX, CX,
! DX, SI and DI from regs, and back into it, with the carry flag.
	export	_dos_call
_dos_call:
	push	bp
	mov	bp,sp
	push	si
	push	di
	push	es
	mov	bx,4[bp]
	mov	ax,[bx]
	mov	cx,4[bx]
	mov	dx,6[bx]
	mov	si,8[bx]
	mov	di,10[bx]
	mov	bx,2[bx]
	push	bp
	int	$21
	pop	bp
	push	bx
	mov	bx,4[bp]
	mov	[bx],ax
	pop	ax
	mov	2[bx],ax
	mov	4[bx],cx
	mov	6[bx],dx
	mov	8[bx],si
	mov	10[bx],di
	mov	al,*0
	adc	al,*0
	mov	12[bx],al
	pop	es
	pop	di
	pop	si
	pop	bp
	ret

! unsigned short dos_own_segment(void)
	export	_dos_own_segment
_dos_own_segment:
	mov	ax,cs
	ret

! unsigned char far_peek(unsigned short segment, unsigned short offset)
	export	_far_peek
_far_peek:
	mov	bx,sp
	push	es
	mov	es,2[bx]
	mov	bx,4[bx]
	seg	es
	mov	al,[bx]
	xor	ah,ah
	pop	es
	ret

! unsigned short far_peek_word(unsigned short segment, unsigned short offset)
	export	_far_peek_word
_far_peek_word:
	mov	bx,sp
	push	es
	mov	es,2[bx]
	mov	bx,4[bx]
	seg	es
	mov	ax,[bx]
	pop	es
	ret

! void far_poke(unsigned short segment, unsigned short offset,
!     unsigned char value)
	export	_far_poke
_far_poke:
	mov	bx,sp
	push	es
	mov	al,6[bx]
	mov	es,2[bx]
	mov	bx,4[bx]
	seg	es
	mov	[bx],al
	pop	es
	ret

! void far_copy_in(void *destination, unsigned short segment,
!     unsigned short offset, unsigned short count)
	export	_far_copy_in
_far_copy_in:
	push	bp
	mov	bp,sp
	push	si
	push	di
	push	ds
	mov	di,4[bp]
	mov	si,8[bp]
	mov	cx,10[bp]
	mov	ds,6[bp]
	rep
	movsb
	pop	ds
	pop	di
	pop	si
	pop	bp
	ret

! void far_copy_out(unsigned short segment, unsigned short offset,
!     const void *source, unsigned short count)
	export	_far_copy_out
_far_copy_out:
	push	bp
	mov	bp,sp
	push	si
	push	di
	push	es
	mov	es,4[bp]
	mov	di,6[bp]
	mov	si,8[bp]
	mov	cx,10[bp]
	rep
	movsb
	pop	es
	pop	di
	pop	si
	pop	bp
	ret
