! sprintf over the shared printf engine.  bcc's convention: arguments on
! the stack, the result in AX; BP, SI, DI, DS and ES kept.

	.text
	import	_format_text

! int sprintf(char *buffer, const char *format, ...): the text and a
! closing zero into buffer; the count without the zero.
	export	_sprintf
_sprintf:
	mov	bx,sp
	push	2[bx]			! the cursor into the buffer
	lea	ax,6[bx]
	push	ax
	push	4[bx]
	lea	ax,-2[bx]		! the context: the cursor
	push	ax
	mov	ax,#store_character
	push	ax
	call	_format_text
	add	sp,*8
	pop	bx
	mov	byte [bx],*0
	ret

! The sink of sprintf: store_character(char **cursor, char character)
store_character:
	mov	bx,sp
	mov	al,4[bx]
	mov	bx,2[bx]
	push	si
	mov	si,[bx]
	mov	[si],al
	inc	word [bx]
	pop	si
	ret
