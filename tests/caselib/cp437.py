"""Code page 437: the bytes the programs see, written in a .cases file as
the glyphs a PC shows for them.

Text that goes to a program (its command line, environment values, inline
files, screen set-up) and the standard output expected from it are written
as UTF-8 glyphs and converted here to CP437 bytes.  ASCII characters stay
the same byte, control characters included; bytes 01h-1Fh can also be
written as their glyphs (the smiley for 01h ...), 7Fh as the house, and
80h-FFh as the usual line-drawing and accented glyphs.  Byte 00h has no
glyph: use a hex form where one is offered.
"""

LOW_GLYPHS = ("\0☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼")
HOUSE = "⌂"

_GLYPH_TO_BYTE = {ch: i for i, ch in enumerate(LOW_GLYPHS) if i}
_GLYPH_TO_BYTE[HOUSE] = 0x7F


def encode(text: str) -> bytes:
    """The CP437 bytes of text; ValueError names the first character that
    has no byte."""
    out = bytearray()
    for ch in text:
        code = ord(ch)
        if code < 0x80:
            out.append(code)
            continue
        byte = _GLYPH_TO_BYTE.get(ch)
        if byte is None:
            try:
                byte = ch.encode("cp437")[0]
            except UnicodeEncodeError:
                raise ValueError(f"character {ch!r} (U+{code:04X}) is not in code page 437") from None
        out.append(byte)
    return bytes(out)


def show(data: bytes) -> str:
    """Bytes made readable for a message: printable ASCII as itself, bytes
    from 80h as their glyphs, other control bytes as escapes."""
    parts = []
    for byte in data:
        if byte == 0x5C:
            parts.append("\\\\")
        elif 0x20 <= byte < 0x7F:
            parts.append(chr(byte))
        elif byte >= 0x80:
            parts.append(bytes([byte]).decode("cp437"))
        elif byte == 0x0A:
            parts.append("\\n")
        elif byte == 0x0D:
            parts.append("\\r")
        elif byte == 0x09:
            parts.append("\\t")
        else:
            parts.append(f"\\x{byte:02x}")
    return "".join(parts)
