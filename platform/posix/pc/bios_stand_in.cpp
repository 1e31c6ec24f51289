// The video BIOS stand-in: functions 0Fh, 02h, 03h, 08h, 0Ah and 06h.
#include "bios_stand_in.h"

#include "posix/os/session.h"

namespace batkit {

namespace {

/* The long functions stay out of line, so that the short ones, which a
 * program calls thousands of times, take no registers to save. */
[[gnu::noinline]] void write_repeated(screen &target, const bios_regs &regs)
{
	const unsigned count = static_cast<unsigned>(regs.ch) << 8 | regs.cl;
	std::size_t address = target.cursor_address(regs.bh);
	for (unsigned i = 0; i < count && address < memory_size; ++i, address += 2)
		target.write_character(address, regs.al);
}

[[gnu::noinline]] void scroll_window(screen &target, const bios_regs &regs)
{
	target.scroll_up(regs.al, regs.bh, regs.ch, regs.cl, regs.dh, regs.dl);
}

} // namespace

void bios_call(screen &target, bios_regs &regs)
{
	regs.carry = 0;
	switch (regs.ah) {
	case 0x0F: /* get video state */
		regs.al = target.mode();
		regs.ah = target.columns();
		regs.bh = target.active_page();
		break;
	case 0x02: /* set cursor position */
		target.set_cursor(regs.bh, {regs.dh, regs.dl});
		break;
	case 0x03: { /* read cursor position and shape */
		const cursor_position position = target.cursor(regs.bh);
		regs.dh = position.row;
		regs.dl = position.column;
		regs.ch = cursor_start_line;
		regs.cl = cursor_end_line;
		break;
	}
	case 0x08: { /* read character and attribute at the cursor */
		const cell value = target.read(target.cursor_address(regs.bh));
		regs.al = value.character;
		regs.ah = value.attribute;
		break;
	}
	case 0x0A: /* write character only, CX times */
		write_repeated(target, regs);
		break;
	case 0x06: /* scroll up / blank a window on the active page */
		scroll_window(target, regs);
		break;
	default:
		regs.carry = 1;
		break;
	}
}

} // namespace batkit
