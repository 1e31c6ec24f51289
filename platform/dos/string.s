! The string operations that every program calls.  Comparisons take the
! bytes as unsigned; strupr folds only the letters a to z.  bcc's
! convention: arguments on the stack, the result in AX; BP, SI, DI, DS
! and ES (our one segment) kept.

	.text

! size_t strlen(const char *text)
	export	_strlen
_strlen:
	mov	bx,sp
	push	di
	mov	di,2[bx]
	mov	cx,#-1
	xor	al,al
	repne
	scasb
	mov	ax,cx
	not	ax
	dec	ax
	pop	di
	ret

! int strcmp(const char *left, const char *right)
	export	_strcmp
_strcmp:
	mov	bx,sp
	push	si
	mov	si,2[bx]
	mov	bx,4[bx]
compare:
	lodsb
	mov	ah,[bx]
	inc	bx
	cmp	al,ah
	jne	differ
	test	al,al
	jnz	compare
	xor	ax,ax
	pop	si
	ret
differ:
	sbb	ax,ax
	or	al,*1
	pop	si
	ret

! char *strcpy(char *destination, const char *source)
	export	_strcpy
_strcpy:
	mov	bx,sp
	push	si
	push	di
	mov	di,2[bx]
	mov	si,4[bx]
copy:
	lodsb
	stosb
	test	al,al
	jnz	copy
	mov	ax,2[bx]
	pop	di
	pop	si
	ret

! char *strncpy(char *destination, const char *source, size_t count)
	export	_strncpy
_strncpy:
	mov	bx,sp
	push	si
	push	di
	mov	di,2[bx]
	mov	si,4[bx]
	mov	cx,6[bx]
	jcxz	copied
copy_counted:
	lodsb
	stosb
	test	al,al
	jz	pad
	loop	copy_counted
	jmp	copied
pad:
	dec	cx
	rep
	stosb
copied:
	mov	ax,2[bx]
	pop	di
	pop	si
	ret

! char *strchr(const char *text, int character): the closing zero counts
	export	_strchr
_strchr:
	mov	bx,sp
	push	si
	mov	si,2[bx]
	mov	dl,4[bx]
search:
	lodsb
	cmp	al,dl
	je	found
	test	al,al
	jnz	search
	xor	ax,ax
	pop	si
	ret
found:
	lea	ax,-1[si]
	pop	si
	ret

! char *strupr(char *text)
	export	_strupr
_strupr:
	mov	bx,sp
	mov	bx,2[bx]
	push	bx
fold:
	mov	al,[bx]
	test	al,al
	jz	folded
	cmp	al,*$61
	jb	next
	cmp	al,*$7A
	ja	next
	sub	byte [bx],*$20
next:
	inc	bx
	jmp	fold
folded:
	pop	ax
	ret
