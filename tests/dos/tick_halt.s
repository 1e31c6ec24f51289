! unsigned int halts_in_ticks(unsigned int ticks): from the start of the
! next BIOS tick (40:6Ch), halts the CPU until ticks more have passed and
! returns how many times an interrupt woke it meanwhile.

	.text
	export	_halts_in_ticks
_halts_in_ticks:
	push	bp
	mov	bp,sp
	push	si
	push	ds
	mov	cx,4[bp]
	mov	ax,#$40
	mov	ds,ax
	sti
	mov	bx,[$6C]
tick_start:
	hlt
	cmp	bx,[$6C]
	je	tick_start
	mov	bx,[$6C]
	xor	si,si
halt_again:
	hlt
	inc	si
	mov	ax,[$6C]
	sub	ax,bx
	cmp	ax,cx
	jb	halt_again
	mov	ax,si
	pop	ds
	pop	si
	pop	bp
	ret
