// strupr: in-place upper-casing of the letters a to z only.
#include <string.h>

extern "C" char *strupr(char *s)
{
	for (char *p = s; *p != '\0'; ++p) {
		if (*p >= 'a' && *p <= 'z')
			*p = static_cast<char>(*p - 'a' + 'A');
	}
	return s;
}
