/*
 * A terminfo capability with its parameters put in (as libtinfo's tiparm
 * does), by the language that terminfo(5) describes: the % codes that
 * push parameters and constants, compute, test and print.  The view needs
 * no loaded terminal for it.  The static variables (%P and %g of A to Z)
 * last one capability here, where libtinfo keeps them from one call to the
 * next: only capabilities that set them (sgr, on a few terminals) see the
 * difference, and the view never formats those.
 */
#ifndef BATKIT_POSIX_TERMINFO_FORMAT_H
#define BATKIT_POSIX_TERMINFO_FORMAT_H

#include <initializer_list>
#include <string>
#include <string_view>

namespace batkit {

/* capability with parameters 1 to 9 (those not given are 0). */
std::string terminfo_format(std::string_view capability, std::initializer_list<int> parameters);

} // namespace batkit

#endif
