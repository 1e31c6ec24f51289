// The BIOS stand-in and the console on any valid image: a sequence of
// video BIOS calls and console writes never touches a byte outside the
// image, never changes the header's format, mode, geometry or active page
// (nor any flag but the console's CR), and the functions that read answer
// with what the image holds.
#include <cstdint>
#include <cstring>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "bios.h"
#include "fuzz_support.h"
#include "posix/os/session.h"

namespace batkit {
extern const char program_name[];
const char program_name[] = "fuzz_bios_console";
} // namespace batkit

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	FuzzedDataProvider in(data, size);
	fuzz::guarded_image image(fuzz::patterned_image(in.ConsumeIntegral<unsigned char>()));
	fuzz::take_header(in, image.bytes());
	const batkit::image_reader reader(image.bytes());
	unsigned char before[batkit::header_size];
	std::memcpy(before, image.storage.data(), sizeof before);
	batkit::session_attach(image.bytes());

	while (in.remaining_bytes() > 0) {
		if (in.ConsumeBool()) {
			const std::vector<unsigned char> bytes = in.ConsumeBytes<unsigned char>(
			    in.ConsumeIntegralInRange<std::size_t>(1, 300));
			batkit::session_console_write(bytes);
			continue;
		}
		bios_regs regs{};
		regs.ah = in.PickValueInArray<unsigned char>({0x0F, 0x02, 0x03, 0x08, 0x0A, 0x06, 0x00, 0x05, 0x09, 0xFF});
		regs.al = in.ConsumeIntegral<unsigned char>();
		regs.bh = in.ConsumeIntegral<unsigned char>();
		regs.bl = in.ConsumeIntegral<unsigned char>();
		regs.ch = in.ConsumeIntegral<unsigned char>();
		regs.cl = in.ConsumeIntegral<unsigned char>();
		regs.dh = in.ConsumeIntegral<unsigned char>();
		regs.dl = in.ConsumeIntegral<unsigned char>();
		const bios_regs asked = regs;
		bios_video_call(&regs);
		switch (asked.ah) {
		case 0x0F:
			fuzz::require(regs.al == reader.mode() && regs.ah == reader.columns() &&
			        regs.bh == reader.active_page(),
			    "0Fh answers other than the header");
			break;
		case 0x03: {
			const batkit::cursor_position cursor = reader.cursor(asked.bh);
			fuzz::require(regs.dh == cursor.row && regs.dl == cursor.column, "03h answers another cursor");
			break;
		}
		case 0x08: {
			const batkit::cell value = reader.read(reader.cursor_address(asked.bh));
			fuzz::require(regs.al == value.character && regs.ah == value.attribute,
			    "08h answers another cell");
			break;
		}
		default:
			break;
		}
		fuzz::require(!regs.carry || (asked.ah != 0x0F && asked.ah != 0x02 && asked.ah != 0x03 && asked.ah != 0x08 && asked.ah != 0x0A && asked.ah != 0x06),
		    "a known function set carry");
	}
	batkit::session_detach();

	fuzz::require(image.guard_intact(), "a byte past the image was written");
	fuzz::require(std::memcmp(before, image.storage.data(), batkit::field::flags) == 0,
	    "the header's format, mode, geometry or active page changed");
	fuzz::require(((before[batkit::field::flags] ^ image.storage[batkit::field::flags]) &
	                  ~SCREEN_IMAGE_LAST_CR) == 0,
	    "a flag other than the console's CR changed");
	return 0;
}
