"""deep.txt, a screen of 32,799 lines: empty lines but for the 32,769th,
where a 16-bit count of the lines would have come round to the window's
first row again, and the 32,799th.  Neither may show."""

import sys

sys.stdout.write("\n" * 32768 + "WRONG\n" + "\n" * 29 + "ALSO WRONG\n")
