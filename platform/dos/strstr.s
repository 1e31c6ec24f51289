! char *strstr(const char *text, const char *wanted): the first place in
! text where wanted stands, or a null pointer; an empty wanted is found
! at once.  bcc's convention: arguments on the stack, the result in AX;
! BP, SI, DI, DS and ES (our one segment) kept.

	.text
	export	_strstr
_strstr:
	push	bp
	mov	bp,sp
	push	si
	push	di
	mov	di,6[bp]
	mov	cx,#-1
	xor	al,al
	repne
	scasb
	not	cx
	dec	cx
	mov	dx,cx			! the length of wanted
	mov	bx,4[bp]
	jcxz	found
try:
	mov	si,bx
	mov	di,6[bp]
	mov	cx,dx
	repe
	cmpsb
	je	found
	cmp	byte [bx],*0
	je	not_found
	inc	bx
	jmp	try
found:
	mov	ax,bx
	jmp	searched
not_found:
	xor	ax,ax
searched:
	pop	di
	pop	si
	pop	bp
	ret
