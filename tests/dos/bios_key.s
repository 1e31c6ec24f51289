! unsigned int bios_read_key(unsigned int function): the next key from the
! BIOS keyboard buffer, waiting for one, by int 16h function 00h or (on an
! enhanced keyboard's BIOS, with F11, F12 and the keys with Ctrl and Alt
! it adds) 10h; the scan code in the high byte, the character in the low
! one.

	.text
	export	_bios_read_key
_bios_read_key:
	mov	bx,sp
	mov	ah,2[bx]
	int	$16
	ret
