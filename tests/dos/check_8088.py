#!/usr/bin/env python3
"""The instruction-set check of the DOS programs: each .COM file's code,
from 100h to the end of the code that its link map names (__etext), is
disassembled with objdump, and every instruction that the 8088 does not
have is reported:

- the operand-size and address-size prefixes (66h, 67h) and the FS and
  GS segment prefixes (64h, 65h) of the 386;
- any two-byte opcode (0Fh);
- the 186 additions: PUSHA, POPA, BOUND (60h-62h), PUSH immediate (68h,
  6Ah), IMUL with an immediate (69h, 6Bh), INS and OUTS (6Ch-6Fh), the
  shifts and rotates by an immediate count (C0h, C1h), ENTER and LEAVE
  (C8h, C9h); and ARPL (63h) of the 286.

  check_8088.py FILE.COM...     check the files (FILE.COM.map beside each)
  check_8088.py --self-test DIR plant instructions into a copy of DIR's
                                ENVTEST.COM: each planted instruction
                                must be found, and nothing in the plain
                                copy or a planted 8086 instruction

Each module's code is disassembled from its own first address in the
link map: ld86 starts a module's code on a 4-byte boundary, and the zero
bytes before it would put a sweep across the boundary out of step.

bcc compiles a switch into a jump through a table of code addresses
that follows the jump (CS: JMP [BX+table], with the table right after
it); the check takes the number of entries from the bound check before
the jump (CMP AX,n-1), makes sure each entry points into the code, and
goes on after the table.  A table it cannot size is a failure.

Exit code 0 when every file passes, 1 when one does not, 2 on misuse.
"""

import re
import subprocess
import sys
import tempfile
from pathlib import Path

ORIGIN = 0x100
PREFIXES = {0x26, 0x2E, 0x36, 0x3E, 0xF0, 0xF2, 0xF3}
NOT_8088 = {
    0x0F: "a two-byte opcode (0Fh)",
    0x60: "PUSHA", 0x61: "POPA", 0x62: "BOUND", 0x63: "ARPL",
    0x64: "the FS prefix", 0x65: "the GS prefix",
    0x66: "the operand-size prefix", 0x67: "the address-size prefix",
    0x68: "PUSH immediate", 0x69: "IMUL immediate",
    0x6A: "PUSH immediate", 0x6B: "IMUL immediate",
    0x6C: "INS", 0x6D: "INS", 0x6E: "OUTS", 0x6F: "OUTS",
    0xC0: "a shift by an immediate count", 0xC1: "a shift by an immediate count",
    0xC8: "ENTER", 0xC9: "LEAVE",
}
LINE = re.compile(r"^\s*([0-9a-f]+):\t((?:[0-9a-f]{2} )+)\s*\t?(.*)$")


def code_end(map_file: Path) -> int:
    """The end of the code as the link map names it."""
    for line in map_file.read_text().splitlines():
        words = line.split()
        if len(words) >= 4 and words[1] == "__etext":
            return int(words[3], 16)
    raise ValueError(f"{map_file}: no __etext in the link map")


def code_symbols(map_file: Path):
    """(module, address) of each code symbol in the link map, absolute
    values left out."""
    for line in map_file.read_text().splitlines():
        words = line.split()
        if len(words) >= 5 and words[2] == "0" and words[4] != "a":
            yield words[0], int(words[3], 16)


def module_starts(map_file: Path, end: int) -> list[int]:
    """Where each module's code starts, in order, below end."""
    low: dict[str, int] = {}
    for module, address in code_symbols(map_file):
        if address < end:
            low[module] = min(address, low.get(module, address))
    return sorted(set(low.values()) | {ORIGIN})


def disassemble(com: Path, start: int, end: int):
    """(address, bytes, text) of each instruction from start to end."""
    out = subprocess.run(
        ["objdump", "-D", "-b", "binary", "-m", "i8086", f"--adjust-vma={ORIGIN:#x}",
         f"--start-address={start:#x}", f"--stop-address={end:#x}", str(com)],
        check=True, capture_output=True, text=True).stdout
    found = []
    for line in out.splitlines():
        m = LINE.match(line)
        if not m:
            continue
        address, data, text = int(m[1], 16), bytes.fromhex(m[2]), m[3].strip()
        if not text and found:  # the rest of a long instruction's bytes
            found[-1] = (found[-1][0], found[-1][1] + data, found[-1][2])
        else:
            found.append((address, data, text))
    return found


def table_entries(before) -> int | None:
    """The entries of the jump table after the last of before: the bound
    of the CMP AX,imm closest before the jump, plus one."""
    for _, data, _ in reversed(before[-8:]):
        if data[:1] == b"\x3d" and len(data) == 3:
            return int.from_bytes(data[1:3], "little") + 1
        if data[:2] == b"\x83\xf8" and len(data) == 3:
            return data[2] + 1
    return None


def instructions(com: Path, map_file: Path, end: int):
    """The instructions from 100h to end, module by module; a table that
    cannot be sized is given as an instruction of text None."""
    starts = module_starts(map_file, end)
    found = []
    for start, stop in zip(starts, starts[1:] + [end]):
        found += module_instructions(com, start, stop, end)
        if found and found[-1][2] is None:
            break
    return found


def module_instructions(com: Path, start: int, stop: int, end: int):
    """The instructions from start to stop, jump tables left out (their
    entries must point below end)."""
    image = com.read_bytes()
    found = []
    while start < stop:
        chunk = disassemble(com, start, stop)
        start = stop
        for i, (address, data, text) in enumerate(chunk):
            found.append((address, data, text))
            if data[:3] != b"\x2e\xff\xa7" or len(data) != 5:
                continue
            table = int.from_bytes(data[3:5], "little")
            if table != address + 5:
                continue
            entries = table_entries(chunk[:i])
            words = [int.from_bytes(image[table - ORIGIN + 2 * k:table - ORIGIN + 2 * k + 2],
                                    "little") for k in range(entries or 0)]
            if entries is None or not all(ORIGIN <= w < end for w in words):
                found.append((table, b"", None))
                return found
            start = table + 2 * entries
            break
    return found


def problems(com: Path, map_file: Path) -> list[str]:
    found = []
    end = code_end(map_file)
    for address, data, text in instructions(com, map_file, end):
        if text is None:
            found.append(f"{com.name}: {address:04X}h: a jump table that cannot be sized")
            continue
        for byte in data:
            if byte in PREFIXES:
                continue
            if byte in NOT_8088:
                found.append(f"{com.name}: {address:04X}h: {NOT_8088[byte]}: "
                             f"{data.hex(' ')}  {text}")
            break
    return found


def check(files: list[Path]) -> int:
    failed = 0
    for com in files:
        found = problems(com, Path(str(com) + ".map"))
        for problem in found:
            print(problem)
        print(f"{com.name}: {'not 8088 code' if found else '8088 code only'}")
        failed |= bool(found)
    return 1 if failed else 0


# Planted at the start of the code: (bytes, must be found).
PLANTS = [
    ("66 31 c0", True),        # xor eax,eax
    ("67 8b 00", True),        # mov ax,[eax]
    ("0f a2", True),           # cpuid
    ("2e 66 a1 00 00", True),  # a 386 prefix after a segment prefix
    ("64 8b 07", True),        # mov ax,fs:[bx]
    ("60", True), ("61", True),
    ("6a 01", True), ("68 34 12", True),
    ("6b c0 03", True), ("69 c0 34 12", True),
    ("c1 e0 04", True), ("c0 e8 02", True),
    ("c8 04 00 00", True), ("c9", True),
    ("62 06 00 01", True),
    ("6c", True), ("6f", True),
    ("2e ff a7 05 01", True),  # a jump table with no bound check to size it
    ("90", False),             # nop
    ("d1 e0", False),          # shl ax,1
    ("d3 e0", False),          # shl ax,cl
    ("f3 a4", False),          # rep movsb
    ("cd 21", False),          # int 21h
]


def self_test(dos_dir: Path) -> int:
    source = dos_dir / "ENVTEST.COM"
    source_map = Path(str(source) + ".map").read_text()
    wrong = 0
    with tempfile.TemporaryDirectory() as work:
        for n, (plant, must_find) in enumerate([("", False)] + PLANTS):
            code = bytes.fromhex(plant)
            com = Path(work) / f"PLANT{n:02d}.COM"
            com.write_bytes(code + source.read_bytes())
            # Every code address after the planted bytes, __etext too.
            Path(str(com) + ".map").write_text(re.sub(
                r"^(\s*\S+\s+\S+\s+0\s+)([0-9a-f]{8})(\s+)(?!a\b)",
                lambda m: f"{m[1]}{int(m[2], 16) + len(code):08x}{m[3]}",
                source_map, flags=re.M))
            found = problems(com, Path(str(com) + ".map"))
            # Found, and where it was planted: the original code is clean.
            planted_at = {f": {a:04X}h: " for a in range(ORIGIN, ORIGIN + len(code) + 1)}
            ok = bool(found) == must_find and all(
                any(at in p for at in planted_at) for p in found)
            label = plant or "nothing"
            print(f"{'ok' if ok else 'WRONG'}: planted {label}: "
                  f"{found[0] if found else 'nothing found'}")
            wrong += not ok
    print(f"{len(PLANTS) + 1 - wrong} of {len(PLANTS) + 1} plants judged right")
    return 1 if wrong else 0


def main() -> int:
    args = sys.argv[1:]
    if len(args) == 2 and args[0] == "--self-test":
        return self_test(Path(args[1]))
    if not args or args[0].startswith("-"):
        print(__doc__, file=sys.stderr)
        return 2
    return check([Path(a) for a in args])


if __name__ == "__main__":
    sys.exit(main())
