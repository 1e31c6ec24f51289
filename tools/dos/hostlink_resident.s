! The resident part of HOSTLINK.COM: the block that pcscreen finds in
! DOSBox's memory, the timer tick that types the keys (the key file's and,
! in a live run, those of the block's ring) and makes the copy of the
! screen, the video mark of a live run, the keyboard BIOS's wait for a
! key, and the key queue.  It is linked right after the start-up, so that
! everything from the PSP to the end of the queue stays resident and the
! rest of the program goes.  The offsets of the block are those of
! hostlink.h.

HOSTLINK_COPY_PARAGRAPHS = 2064	! 256 + 32768 bytes
HOSTLINK_RING_MASK = 15		! HOSTLINK_RING_KEYS - 1
HOSTLINK_VIDEO_MARK_AT = $7FF0
HOSTLINK_VIDEO_MARK_XOR = $5A
VIDEO_COLOUR = $B800
VIDEO_MONO = $B000

	.text

! The block (hostlink.h): the mark, where the block is, where the copy
! goes, the request and its answer, and a live run's ring of keys and
! video mark.
	export	_link_block
_link_block:
	.blkb	16
block_segment:
	.word	0
block_offset:
	.word	0
copy_segment:
	.word	0
request:
	.byte	0
answer:
	.byte	0
ring_head:
	.byte	0
ring_tail:
	.byte	0
video_ask:
	.byte	0
	.byte	0
video_saved:
	.blkb	16
ring_keys:
	.blkb	32

! The keys still to type: from key_next to key_end in the queue.
key_next:
	.word	0
key_end:
	.word	0
old_timer:
	.word	0,0
! The timer's period in PIT counts (0: the BIOS's 65536), and the counts
! since the BIOS's own tick last ran.
tick_step:
	.word	0
tick_sum:
	.word	0
old_keyboard:
	.word	0,0

! A stack of its own for the copy, which may go over the interrupted
! program's.
	.blkb	64
link_stack_top:

! Interrupt 08h, the timer tick: the BIOS's own tick first (it ends the
! interrupt), then the keys that fit into the keyboard buffer, the video
! mark when pcscreen asks for it again, and the copy when pcscreen asks
! for it.  Interrupts stay off.  With a faster
! timer the BIOS's tick runs only as often as at its own rate, when a
! whole 65536 counts have passed, and the interrupt is ended here at the
! others: the BIOS's clock keeps its time.
link_timer:
	push	ax
	seg	cs
	mov	ax,[tick_step]
	test	ax,ax
	jz	bios_tick
	seg	cs
	add	[tick_sum],ax
	jc	bios_tick
	mov	al,*$20
	out	$20,al
	pop	ax
	jmp	tick_work
bios_tick:
	pop	ax
	pushf
	seg	cs
	callf	[old_timer]
tick_work:
	push	ax
	push	bx
	push	si
	push	ds
	mov	ax,#$40
	mov	ds,ax
	call	top_up
	seg	cs
	cmp	byte [video_ask],*0
	je	video_marked
	call	mark_video
	seg	cs
	mov	byte [video_ask],*0
video_marked:
	seg	cs
	cmp	byte [request],*0
	je	tick_done
	seg	cs
	cmp	byte [answer],*0
	je	copy_screen
tick_done:
	pop	ds
	pop	si
	pop	bx
	pop	ax
	iret

! The copy: the BIOS data area, then the video memory of the mode, into
! the memory after the resident part; then the answer, and the PC waits
! for good, with the ticks going on (they find the answer given).
copy_screen:
	mov	ax,cs
	mov	ss,ax
	mov	sp,#link_stack_top
	cld
	seg	cs
	mov	ax,[copy_segment]
	test	ax,ax
	jz	copy_done
	mov	es,ax
	xor	di,di
	xor	si,si
	mov	cx,#128
	rep
	movsw
	mov	bx,#VIDEO_COLOUR
	cmp	byte [$49],*7
	jne	copy_video
	mov	bx,#VIDEO_MONO
copy_video:
	mov	ds,bx
	xor	si,si
	mov	cx,#$4000
	rep
	movsw
copy_done:
	seg	cs
	mov	byte [answer],*1
stand_still:
	sti
	hlt
	jmp	stand_still

! Interrupt 16h, the keyboard BIOS: a wait for a key (AH=00h or 10h)
! asks the BIOS whether one is there (AH=01h or 11h) and, until there is,
! halts the CPU with interrupts on, so that a PC waiting for a key is idle
! until the next interrupt (the timer tick, which types the keys, or the
! keyboard's); then the BIOS takes the key.  Everything else goes to the
! BIOS as it is.
link_keyboard:
	cmp	ah,*0
	je	key_wait
	cmp	ah,*$10
	je	key_wait
keyboard_bios:
	seg	cs
	jmpf	[old_keyboard]
key_wait:
	push	ax
	inc	ah
key_poll:
	push	ax
	pushf
	seg	cs
	callf	[old_keyboard]
	pop	ax
	jnz	key_ready
	sti
	hlt
	jmp	key_poll
key_ready:
	pop	ax
	jmp	keyboard_bios

! Moves keys from the queue, then from the ring, into the BIOS keyboard
! buffer (DS = 40h) as long as it has room: the words at 40:80h and 40:82h
! bound it (zero on the first PCs, whose buffer is 1Eh to 3Eh), 40:1Ah is
! its head and 40:1Ch its tail; it is full when the tail is one word
! behind the head.
top_up:
	push	cx
	push	dx
	mov	cx,[$80]
	mov	dx,[$82]
	test	cx,cx
	jnz	bounds_known
	mov	cx,#$1E
	mov	dx,#$3E
bounds_known:
	seg	cs
	mov	si,[key_next]
next_key:
	seg	cs
	cmp	si,[key_end]
	jae	keys_done
	call	next_tail
	je	keys_done
	push	ax
	seg	cs
	mov	ax,[si]
	mov	[bx],ax
	pop	ax
	mov	[$1C],ax
	inc	si
	inc	si
	jmp	next_key
keys_done:
	seg	cs
	mov	[key_next],si
next_ring_key:
	seg	cs
	mov	al,[ring_head]
	seg	cs
	cmp	al,[ring_tail]
	je	ring_done
	call	next_tail
	je	ring_done
	push	ax
	seg	cs
	mov	al,[ring_head]
	xor	ah,ah
	mov	si,ax
	add	si,si
	seg	cs
	mov	ax,ring_keys[si]
	mov	[bx],ax
	pop	ax
	mov	[$1C],ax
	seg	cs
	mov	al,[ring_head]
	inc	al
	and	al,*HOSTLINK_RING_MASK
	seg	cs
	mov	[ring_head],al
	jmp	next_ring_key
ring_done:
	pop	dx
	pop	cx
	ret

! The buffer's tail in BX and the tail after one more key in AX, CX and
! DX its bounds; ZF set when it is full.
next_tail:
	mov	bx,[$1C]
	mov	ax,bx
	inc	ax
	inc	ax
	cmp	ax,dx
	jb	tail_moved
	mov	ax,cx
tail_moved:
	cmp	ax,[$1A]
	ret

! Puts the video mark (the block's mark, each byte XOR
! HOSTLINK_VIDEO_MARK_XOR) at HOSTLINK_VIDEO_MARK_AT of the mode's video
! memory, what was there into video_saved (DS = 40h).  AX and SI go.
mark_video:
	push	cx
	push	di
	push	es
	mov	ax,#VIDEO_COLOUR
	cmp	byte [$49],*7
	jne	mark_segment
	mov	ax,#VIDEO_MONO
mark_segment:
	mov	es,ax
	mov	di,#HOSTLINK_VIDEO_MARK_AT
	xor	si,si
	mov	cx,#16
mark_byte:
	seg	es
	mov	al,[di]
	seg	cs
	mov	video_saved[si],al
	seg	cs
	mov	al,_link_block[si]
	xor	al,*HOSTLINK_VIDEO_MARK_XOR
	seg	es
	mov	[di],al
	inc	di
	inc	si
	loop	mark_byte
	pop	es
	pop	di
	pop	cx
	ret

! void link_stay(const unsigned char *keys, unsigned int count,
! unsigned int tick, int live): puts the count words at keys into the
! queue (over the code after it, which is not needed any more), fills in
! the block, frees the environment, hooks the timer tick and the keyboard
! BIOS, sets the timer's period to tick PIT counts unless it is 0, types
! the first keys, puts the video mark when live, and stays resident with
! everything up to the end of the queue.  Does not return.
	export	_link_stay
_link_stay:
	push	bp
	mov	bp,sp
	cld
	mov	ax,8[bp]
	mov	[tick_step],ax
	push	10[bp]
	mov	si,4[bp]
	mov	cx,6[bp]
	mov	di,#_link_queue
	rep
	movsw
	mov	[key_end],di
	mov	word [key_next],#_link_queue
	mov	[block_segment],cs
	mov	word [block_offset],#_link_block

	! The paragraphs to keep, and the copy after them when it fits below
	! the end of the memory DOS gave us (PSP:02h).
	mov	dx,di
	add	dx,#15
	mov	cl,*4
	shr	dx,cl
	mov	ax,cs
	add	ax,dx
	mov	bx,ax
	add	bx,#HOSTLINK_COPY_PARAGRAPHS
	jc	no_room
	cmp	bx,[2]
	ja	no_room
	mov	[copy_segment],ax
no_room:

	mov	es,[$2C]
	mov	ah,*$49
	int	$21
	mov	word [$2C],*0

	mov	ax,#$3508
	int	$21
	mov	[old_timer],bx
	mov	[old_timer+2],es
	mov	ax,#$3516
	int	$21
	mov	[old_keyboard],bx
	mov	[old_keyboard+2],es
	push	ds
	pop	es
	push	dx
	mov	dx,#link_timer
	mov	ax,#$2508
	int	$21
	mov	dx,#link_keyboard
	mov	ax,#$2516
	int	$21

	mov	ax,#$40
	mov	ds,ax
	cli
	seg	cs
	mov	ax,[tick_step]
	test	ax,ax
	jz	tick_kept
	mov	bx,ax
	mov	al,*$36
	out	$43,al
	mov	al,bl
	out	$40,al
	mov	al,bh
	out	$40,al
tick_kept:
	call	top_up
	pop	dx
	pop	bx
	push	dx
	test	bx,bx
	jz	not_live
	call	mark_video
not_live:
	sti
	push	cs
	pop	ds
	pop	dx
	mov	ax,#$3100
	int	$21

! The queue: the keys are copied here, over what follows.
	export	_link_queue
_link_queue:
