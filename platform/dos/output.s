! printf: standard output is DOS handle 1, so that a redirection of the
! program works.  A newline goes out as CR LF.  Each call hands its bytes
! to DOS before it returns, so the text is on the screen before the
! program's next BIOS call moves the cursor.  A write that fails or falls
! short (a full disk) drops the rest: it is not tried again.

OUTPUT_BUFFER = 128

	.text
	import	_format_text

! int printf(const char *format, ...)
	export	_printf
_printf:
	mov	bx,sp
	lea	ax,4[bx]		! the arguments after the format
	push	ax
	push	2[bx]
	xor	ax,ax			! no context
	push	ax
	mov	ax,#put_character
	push	ax
	call	_format_text
	add	sp,*8
	push	ax
	call	flush
	pop	ax
	ret

! The sink of printf: put_character(void *context, char character)
put_character:
	mov	bx,sp
	mov	al,4[bx]
	cmp	al,*10
	jne	put_byte
	mov	al,*13
	call	put_byte
	mov	al,*10
put_byte:
	mov	bx,[output_length]
	cmp	bx,#OUTPUT_BUFFER
	jb	room
	push	ax
	call	flush
	pop	ax
	xor	bx,bx
room:
	mov	output_buffer[bx],al
	inc	bx
	mov	[output_length],bx
	ret

flush:
	mov	cx,[output_length]
	jcxz	flushed
	mov	dx,#output_buffer
	mov	bx,*1
	mov	ah,*$40
	int	$21
	mov	word [output_length],*0
flushed:
	ret

	.bss
output_buffer	lcomm	OUTPUT_BUFFER
output_length	lcomm	2
