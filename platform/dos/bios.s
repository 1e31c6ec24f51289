! The video seam on DOS: the real interrupt 10h.  bcc's convention:
! arguments on the stack, the result in AX; BP, SI, DI, DS and ES kept.

	.text

! void bios_video_call(struct bios_regs *regs): interrupt 10h with AX,
! BX, CX and DX from regs, and back, with the carry flag.  BP is saved
! around the call: some video BIOSes destroy it when they scroll.
	export	_bios_video_call
_bios_video_call:
	push	bp
	mov	bp,sp
	push	si
	push	di
	push	es
	mov	bx,4[bp]
	mov	ax,[bx]
	mov	cx,4[bx]
	mov	dx,6[bx]
	mov	bx,2[bx]
	push	bp
	int	$10
	pop	bp
	push	bx
	mov	bx,4[bp]
	mov	[bx],ax
	pop	ax
	mov	2[bx],ax
	mov	4[bx],cx
	mov	6[bx],dx
	mov	al,*0
	adc	al,*0
	mov	8[bx],al
	pop	es
	pop	di
	pop	si
	pop	bp
	ret

