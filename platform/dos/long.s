! The 32-bit helpers that bcc's code calls for unsigned long arithmetic:
! the left operand in BX:AX (high word in BX), the right one in memory
! at DI; every register but the result's kept.

	.text

! Compares BX:AX with the long at DI; the flags as for an unsigned CMP.
	export	lcmpul
lcmpul:
	cmp	bx,2[di]
	jne	compared
	cmp	ax,[di]
compared:
	ret

! BX:AX = BX:AX * the long at DI, modulo 2^32
	export	lmulul
lmulul:
	push	cx
	push	dx
	mov	cx,ax
	mov	ax,bx
	mul	word [di]
	mov	bx,ax
	mov	ax,cx
	mul	word 2[di]
	add	bx,ax
	mov	ax,cx
	mul	word [di]
	add	bx,dx
	pop	dx
	pop	cx
	ret
