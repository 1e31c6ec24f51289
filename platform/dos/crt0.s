! Start-up of a .COM program.  DOS enters at 100h with CS = DS = ES = SS
! = the PSP's segment.  Here: the stack at the top of our memory (the
! 64 KiB segment, or less when DOS gave us less), the BSS cleared, the
! argument vector from the command tail, argv[0] and the environment
! vector from the environment segment; then main runs, and its result
! goes to exit.  With too little memory for the program, its BSS and a
! working stack: "Not enough memory" and exit code 255.
!
! The command tail (PSP:80h, a length byte, then the text up to CR) is
! split as a POSIX shell would without its expansions: runs of blanks and
! tabs separate the arguments; a double-quoted stretch keeps its blanks
! and loses its quotes, so "" is an empty argument and a"b c"d the one
! argument ab cd.  Nothing is upper-cased.
!
! The environment (NAME=value strings, each closed by a zero, the block
! closed by an empty string; after it, from DOS 3 on, a word count and the
! program's full path) is copied into our own segment, between the BSS
! and the stack: the strings first, then the vector.  What does not fit
! is left out, whole entries from the end.  At most 32 KiB of it are read.

STACK_RESERVE = $1000	! what main and everything after it may use
TAIL_MAX = 127
PATH_MAX = 128
ENVIRONMENT_LIMIT = $8000

	.text
	entry	start
	import	_dos_main
	import	_exit
start:
	cld
	! Paragraphs we own: PSP:02h holds the segment past our block.
	mov	ax,[2]
	mov	dx,cs
	sub	ax,dx
	mov	bx,#$FFFE
	cmp	ax,#$1000
	jae	have_top
	mov	cl,*4
	shl	ax,cl
	mov	bx,ax
have_top:
	mov	ax,#__end+STACK_RESERVE+$10
	cmp	bx,ax
	jae	enough_memory
	br	no_memory
enough_memory:
	mov	sp,bx
	sub	bx,#STACK_RESERVE
	push	bx			! the end of the room, for below

	mov	di,#__edata
	mov	cx,#__end
	sub	cx,di
	xor	al,al
	rep
	stosb

! The arguments.  SI walks the tail, DX is its end, DI the words' text,
! BX the next vector entry; AH is 1 within quotes.
	mov	si,#$81
	mov	dl,[$80]
	xor	dh,dh
	cmp	dx,#TAIL_MAX
	jbe	tail_length
	mov	dx,#TAIL_MAX
tail_length:
	add	dx,si
	mov	di,#argument_text
	mov	bx,#argument_vector
	mov	word [bx],#program_path
	inc	bx
	inc	bx
skip_blanks:
	call	tail_byte
	jc	words_done
	cmp	al,*$20
	je	skip_blanks
	cmp	al,*9
	je	skip_blanks
	dec	si
	mov	[bx],di
	inc	bx
	inc	bx
	xor	ah,ah
in_word:
	call	tail_byte
	jc	end_word
	cmp	al,*$22
	jne	not_quote
	xor	ah,*1
	jmp	in_word
not_quote:
	test	ah,ah
	jnz	keep
	cmp	al,*$20
	je	end_word
	cmp	al,*9
	je	end_word
keep:
	stosb
	jmp	in_word
end_word:
	xor	al,al
	stosb
	jmp	skip_blanks
words_done:
	mov	word [bx],#0
	mov	[arguments_end],bx

! The environment.  DS is the environment's segment while it is read;
! SI walks it, DI the copied strings, DX is the end of the room (0 once
! an entry did not fit), BP twice the count of the entries copied.
	mov	ax,#__end+1
	and	al,#$FE
	mov	di,ax
	mov	[environment_vector],bx	! none: the arguments' closing null
	xor	bp,bp
	pop	dx
	mov	ax,[$2C]
	test	ax,ax
	jnz	have_environment
	br	run_main
have_environment:
	push	di			! the first string
	mov	ds,ax
	xor	si,si
next_entry:
	mov	bx,si
measure:
	cmp	bx,#ENVIRONMENT_LIMIT
	jae	environment_read
	cmp	byte [bx],*0
	je	measured
	inc	bx
	jmp	measure
measured:
	cmp	bx,si
	je	environment_whole
	mov	cx,bx
	sub	cx,si
	inc	cx			! the string and its zero
	mov	ax,di
	add	ax,cx
	jc	no_room
	add	ax,bp
	jc	no_room
	add	ax,*4			! its entry, the closing null, alignment
	jc	no_room
	cmp	ax,dx
	ja	no_room
	rep
	movsb
	inc	bp
	inc	bp
	jmp	next_entry
no_room:
	xor	dx,dx
	lea	si,1[bx]
	jmp	next_entry

! The closing empty string at BX: a word count, then the program's path.
! DOS ends the block at the first zero word, so an environment without
! entries is two zero bytes, and the count follows the second.
environment_whole:
	test	bx,bx
	jnz	trailer
	cmp	byte 1[bx],*0
	jne	trailer
	inc	bx
trailer:
	cmp	word 1[bx],*0
	je	environment_read
	lea	si,3[bx]
	mov	bx,si
	mov	cx,#PATH_MAX
path_length:
	cmp	byte [bx],*0
	je	path_measured
	inc	bx
	loop	path_length
	jmp	environment_read	! not closed within PATH_MAX
path_measured:
	mov	cx,bx
	sub	cx,si
	jcxz	environment_read	! no path
	inc	cx			! the path and its zero
	push	di
	mov	di,#program_path
	rep
	movsb
	pop	di

! The vector, after the strings, from the copied strings.
environment_read:
	push	es
	pop	ds
	pop	si			! the first string
	inc	di
	and	di,#$FFFE
	mov	[environment_vector],di
	mov	cx,bp
	shr	cx,*1
	jcxz	vector_done
vector_entry:
	mov	ax,si
	stosw
skip_string:
	lodsb
	test	al,al
	jnz	skip_string
	loop	vector_entry
vector_done:
	xor	ax,ax
	stosw

run_main:
	push	[environment_vector]
	mov	ax,#argument_vector
	push	ax
	mov	bx,[arguments_end]
	sub	bx,ax
	shr	bx,*1
	push	bx
	call	_dos_main
	push	ax
	call	_exit

! The next byte of the tail into AL, or carry at its end (its length or a CR).
tail_byte:
	cmp	si,dx
	jae	tail_end
	lodsb
	cmp	al,*$0D
	jne	tail_more
	mov	dx,si
tail_end:
	stc
	ret
tail_more:
	clc
	ret

no_memory:
	mov	dx,#no_memory_text
	mov	ah,*9
	int	$21
	mov	ax,#$4CFF
	int	$21

	.data
! Names the end of the code, so that the link map shows it to the
! instruction-set check.
	.word	__etext
no_memory_text:
	.ascii	"Not enough memory"
	.byte	13, 10, $24

	.bss
argument_vector		lcomm	TAIL_MAX+7
argument_text		lcomm	TAIL_MAX+1
program_path		lcomm	PATH_MAX
arguments_end		lcomm	2
environment_vector	lcomm	2
