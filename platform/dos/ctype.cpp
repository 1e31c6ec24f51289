/*
 * Character classes in the C locale.
 */
#include <ctype.h>

extern "C" {

// Classifies and folds characters by range tests on the whole int, so EOF and bytes above 127 fall
// in no class here, and toupper and tolower hand them back unchanged.
int
isdigit(int character)
{
	return character >= '0' && character <= '9';
}

int
isspace(int character)
{
	return character == ' ' || (character >= '\t' && character <= '\r');
}

int
isupper(int character)
{
	return character >= 'A' && character <= 'Z';
}

int
islower(int character)
{
	return character >= 'a' && character <= 'z';
}

int
isalpha(int character)
{
	return isupper(character) || islower(character);
}

int
toupper(int character)
{
	return islower(character) ? character - 'a' + 'A' : character;
}

int
tolower(int character)
{
	return isupper(character) ? character - 'A' + 'a' : character;
}

} /* extern "C" */
