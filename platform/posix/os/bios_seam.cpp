// The video BIOS seam on POSIX: each call acts on the run's screen image.
#include "bios.h"

#include "posix/pc/bios_stand_in.h"
#include "session.h"

extern "C" void bios_video_call(struct bios_regs *regs)
{
	batkit::screen target = batkit::session_screen();
	batkit::bios_call(target, *regs);
}
