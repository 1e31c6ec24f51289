! Files opened for reading: fopen (modes "r", "rt", "rb"), fgets, ferror
! and fclose, over a table of FOPEN_MAX streams with a 512-byte buffer each.
! In text mode (the default) a CR directly before an LF is dropped, a CR
! anywhere else stays, and a Ctrl-Z ends the text; a CR at the end of
! one read finds its LF at the start of the next.  A directory is no
! file, and neither is a character device (CON would wait for the
! keyboard): opening either fails.  A read error ends the file's text
! there, and ferror tells it from the end.  DOS closes what is still open
! when the program ends.
!
! bcc's convention: arguments on the stack, the result in AX; BP, SI,
! DI, DS and ES kept.

FOPEN_MAX = 4
FILE_BUFFER = 512
! A stream: the handle, the kind, the state, the next byte, the bytes held
! and the buffer.
HANDLE = 0
KIND = 2		! 0 free, 1 text, 2 binary
STATE = 3		! 1 DOS reported the end, 2 a Ctrl-Z ended the text,
			! 4 a read failed (and 1)
POSITION = 4
LENGTH = 6
BUFFER = 8
STREAM = BUFFER+FILE_BUFFER

	.text

! FILE *fopen(const char *name, const char *mode)
	export	_fopen
_fopen:
	push	bp
	mov	bp,sp
	push	si
	push	di
	mov	si,6[bp]
	lodsb
	cmp	al,*$72			! r
	jne	open_failed
	mov	dl,*1
mode_letter:
	lodsb
	test	al,al
	jz	mode_read
	cmp	al,*$74			! t
	je	mode_letter
	cmp	al,*$62			! b
	jne	open_failed
	mov	dl,*2
	jmp	mode_letter
mode_read:
	push	dx			! -6[bp]: the kind
	! DOS would open some directories as files; a file's attributes
	! tell.  Devices have none to tell: the handle tells, below.
	mov	dx,4[bp]
	mov	ax,#$4300
	int	$21
	jc	find_slot
	test	cl,*$18			! a directory or a volume label
	jnz	open_failed
find_slot:
	mov	di,#streams
	mov	cx,*FOPEN_MAX
slot:
	cmp	byte KIND[di],*0
	je	open_handle
	add	di,#STREAM
	loop	slot
	jmp	open_failed
open_handle:
	mov	dx,4[bp]
	mov	ax,#$3D00
	int	$21
	jc	open_failed
	mov	HANDLE[di],ax
	mov	bx,ax
	mov	ax,#$4400
	int	$21
	jc	opened
	test	dl,*$80
	jz	opened
	mov	bx,HANDLE[di]
	mov	ah,*$3E
	int	$21
	jmp	open_failed
opened:
	mov	ax,-6[bp]
	mov	KIND[di],al
	xor	ax,ax
	mov	STATE[di],al
	mov	POSITION[di],ax
	mov	LENGTH[di],ax
	mov	ax,di
	jmp	open_done
open_failed:
	xor	ax,ax
open_done:
	lea	sp,-4[bp]
	pop	di
	pop	si
	pop	bp
	ret

! char *fgets(char *buffer, int size, FILE *stream)
	export	_fgets
_fgets:
	push	bp
	mov	bp,sp
	push	si
	push	di
	mov	di,4[bp]
	mov	cx,6[bp]
	mov	si,8[bp]
	test	si,si
	jz	no_line
	cmp	byte KIND[si],*0
	je	no_line
	cmp	cx,*0
	jle	no_line
	dec	cx			! the room for bytes
line_byte:
	jcxz	line_done
	call	text_byte
	jc	line_end
	stosb
	dec	cx
	cmp	al,*10
	jne	line_byte
line_done:
	mov	byte [di],*0
	mov	ax,4[bp]
	jmp	line_out
line_end:
	cmp	di,4[bp]
	jne	line_done
no_line:
	xor	ax,ax
line_out:
	pop	di
	pop	si
	pop	bp
	ret

! int ferror(FILE *stream)
	export	_ferror
_ferror:
	mov	bx,sp
	mov	bx,2[bx]
	mov	al,STATE[bx]
	and	ax,*4
	ret

! int fclose(FILE *stream)
	export	_fclose
_fclose:
	mov	bx,sp
	mov	bx,2[bx]
	mov	ax,#-1
	test	bx,bx
	jz	closed
	cmp	byte KIND[bx],*0
	je	closed
	mov	byte KIND[bx],*0
	mov	bx,HANDLE[bx]
	mov	ah,*$3E
	int	$21
	xor	ax,ax
closed:
	ret

! The next byte of the stream at SI into AL as text mode gives it, or
! carry at the end.
text_byte:
	cmp	byte KIND[si],*2
	je	take_byte
	test	byte STATE[si],*2
	jnz	at_end
	call	take_byte
	jc	at_end
	cmp	al,*$1A
	jne	not_ctrl_z
	or	byte STATE[si],*2
at_end:
	stc
	ret
not_ctrl_z:
	cmp	al,*13
	jne	plain
	call	have_byte
	jc	lone_cr
	mov	bx,POSITION[si]
	cmp	byte BUFFER[bx+si],*10
	jne	lone_cr
	inc	word POSITION[si]
	mov	al,*10
	ret
lone_cr:
	mov	al,*13
plain:
	clc
	ret

! The next byte into AL and past it, or carry at the end.
take_byte:
	call	have_byte
	jc	taken
	mov	bx,POSITION[si]
	mov	al,BUFFER[bx+si]
	inc	word POSITION[si]
taken:
	ret

! Carry when the stream has no byte left, after a read when the buffer
! is used up.
have_byte:
	mov	ax,POSITION[si]
	cmp	ax,LENGTH[si]
	jb	have
	test	byte STATE[si],*1
	jnz	no_more
	push	cx
	mov	bx,HANDLE[si]
	lea	dx,BUFFER[si]
	mov	cx,#FILE_BUFFER
	mov	ah,*$3F
	int	$21
	pop	cx
	jc	read_failed
	test	ax,ax
	jz	read_ended
	mov	LENGTH[si],ax
	mov	word POSITION[si],*0
have:
	clc
	ret
read_failed:
	or	byte STATE[si],*4
read_ended:
	or	byte STATE[si],*1
no_more:
	stc
	ret

	.bss
streams	lcomm	FOPEN_MAX*STREAM
