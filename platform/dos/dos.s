! The handle calls of interrupt 21h, for the DOS helpers.  bcc's convention: arguments on the stack (the
! first at 2[bx] with BX = SP on entry), the result in AX; BP, SI, DI,
! DS and ES kept.  A call that fails returns -1.

	.text

! int dos_read(int handle, void *buffer, unsigned short count)
	export	_dos_read
_dos_read:
	mov	ah,*$3F
	jmp	handle_call

! int dos_write(int handle, const void *buffer, unsigned short count)
	export	_dos_write
_dos_write:
	mov	ah,*$40
handle_call:
	mov	bx,sp
	mov	cx,6[bx]
	mov	dx,4[bx]
	mov	bx,2[bx]
	int	$21
	jc	failed
	ret

! int dos_open_read(const char *name)
	export	_dos_open_read
_dos_open_read:
	mov	ax,#$3D00
	jmp	name_call

! int dos_create(const char *name): a new, empty, ordinary file
	export	_dos_create
_dos_create:
	mov	ah,*$3C
	xor	cx,cx
name_call:
	mov	bx,sp
	mov	dx,2[bx]
	int	$21
	jc	failed
	ret

failed:
	mov	ax,#-1
	ret

! void dos_close(int handle)
	export	_dos_close
_dos_close:
	mov	bx,sp
	mov	bx,2[bx]
	mov	ah,*$3E
	int	$21
	ret
