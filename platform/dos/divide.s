! The 16-bit division helpers that bcc's code calls: the operands in AX
! and BX, the result in AX; every other register kept.

	.text

! AX = AX / BX, unsigned
	export	idiv_u
idiv_u:
	push	dx
	xor	dx,dx
	div	bx
	pop	dx
	ret

! AX = AX % BX, unsigned
	export	imodu
imodu:
	push	dx
	xor	dx,dx
	div	bx
	mov	ax,dx
	pop	dx
	ret

! AX = AX % BX, signed: the remainder takes the sign of the dividend
	export	imod
imod:
	push	dx
	cwd
	idiv	bx
	mov	ax,dx
	pop	dx
	ret
