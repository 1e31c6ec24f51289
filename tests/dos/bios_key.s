! unsigned int bios_read_key(void): the next key from the BIOS keyboard
! buffer (int 16h AH=00h), waiting for one; the scan code in the high
! byte, the character in the low one.

	.text
	export	_bios_read_key
_bios_read_key:
	xor	ah,ah
	int	$16
	ret
