! Program exit.  bcc's convention: arguments on the stack.

	.text

! void exit(int status): the end of the program, with the status's low
! byte as its exit code.  DOS closes the files still open (they are all
! read-only).
	export	_exit
_exit:
	mov	bx,sp
	mov	al,2[bx]
	mov	ah,*$4C
	int	$21
