#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Regenerates the firmware fixtures under tests/device/fixtures/ with real toolchains (Intel HEX,
# S-records, ELF), and the binary images srec_cat and avr-objcopy make of them, which the
# readers' output is compared against.
# Needs: apt-get install sdcc gcc-avr avr-libc binutils-avr srecord (not needed to build or test).
set -euo pipefail
cd "$(dirname "$0")/.."
out=tests/device/fixtures
src=$out/src
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for tool in sdcc packihx avr-gcc avr-objcopy srec_cat objcopy; do
  command -v "$tool" >/dev/null || { echo "make-fixtures: $tool is missing" >&2; exit 1; }
done

# An 8051 program for AT89C2051 (sdcc writes LF line ends and records out of address order).
sdcc -mmcs51 --code-size 2048 -o "$work/blink51.ihx" "$src/blink51.c"
packihx "$work/blink51.ihx" > "$out/sdcc_blink51_at89c2051.hex"

# An AVR program for AT90S2313 (avr-objcopy writes CR LF line ends).
avr-gcc -mmcu=at90s2313 -Os -o "$work/blinkavr.elf" "$src/blinkavr.c"
avr-objcopy -O ihex -R .eeprom "$work/blinkavr.elf" "$out/avrgcc_blinkavr_at90s2313.hex"

# srec_cat: 32-byte records around a hole, with an extended linear address (04h, base 0) and a
# start linear address (05h).
srec_cat -generate 0x0000 0x0040 -repeat-string "kvqor" -generate 0x1000 0x1020 -constant 0xA5 \
  -execution-start-address 0x0100 -o "$out/srec_linear_hole.hex" -intel -address-length=4

# srec_cat: segment addressing (02h, base 0) with a start segment address (03h), CR LF line ends.
srec_cat -generate 0x0000 0x0300 -repeat-string "KV-QOR V3.01 " -execution-start-address 0x0000 \
  -o "$out/srec_segment_crlf.hex" -intel -address-length=3 -crlf

# srec_cat: the longest records the format allows, 255 data bytes each.
srec_cat -generate 0x0000 0x0800 -repeat-data 0x00 0x01 0x7F 0x80 0xFE 0xFF 0x20 0x41 \
  -o "$out/srec_255byte_records.hex" -intel -output_block_size=255

# Data above FFFFh, which the reader refuses: through a linear base and through a segment base.
srec_cat -generate 0x10000 0x10010 -constant 0x11 -o "$out/srec_above64k_linear.hex" -intel
srec_cat -generate 0x10000 0x10010 -constant 0x11 -o "$out/srec_above64k_segment.hex" -intel -address-length=3

# Binary images of the loadable files: from 0000h to the highest address, holes as FFh, which is
# what the reader leaves in bytes no record names.
for hex in sdcc_blink51_at89c2051 avrgcc_blinkavr_at90s2313 srec_linear_hole srec_segment_crlf srec_255byte_records; do
  srec_cat "$out/$hex.hex" -intel -fill 0xFF 0x0000 -maximum-address "$out/$hex.hex" -intel \
    -o "$out/$hex.bin" -binary
done
# S-records from srec_cat with 16-, 24- and 32-bit addresses: a hole and a start address with CR LF
# line ends, data up to FFFFh, and 255-byte records in lower case.
srec_cat -generate 0x0000 0x0040 -repeat-string "kvqor" -generate 0x1000 0x1020 -constant 0xA5 \
  -execution-start-address 0x0100 -o "$out/srec_s19_hole_crlf.s19" -motorola -address-length=2 -crlf
srec_cat -generate 0xFF00 0x10000 -repeat-data 0x00 0x55 0xAA 0xFF -generate 0x0000 0x0010 -constant 0x02 \
  -execution-start-address 0x0000 -o "$out/srec_s28_top.s28" -motorola -address-length=3
srec_cat -generate 0x0000 0x0800 -repeat-data 0x00 0x01 0x7F 0x80 0xFE 0xFF 0x20 0x41 \
  -execution-start-address 0x0000 -o "$work/s37.s37" -motorola -address-length=4 -output_block_size=250
tr 'A-Z' 'a-z' < "$work/s37.s37" > "$out/srec_s37_lower.s37"
# Data above FFFFh, which the reader refuses.
srec_cat -generate 0x10000 0x10010 -constant 0x11 -o "$out/srec_above64k.s28" -motorola -address-length=3

# An AVR program with code, initialised data (stored in flash after the code) and EEPROM data,
# and the flash image avr-objcopy makes of it.
avr-gcc -mmcu=at90s2313 -Os -o "$out/avrgcc_countavr_at90s2313.elf" "$src/countavr.c"
avr-objcopy -O binary -R .eeprom "$out/avrgcc_countavr_at90s2313.elf" "$out/avrgcc_countavr_at90s2313.bin"
# ELF files the loader refuses, made by binutils from that image: 64-bit, and big-endian.
objcopy -I binary -O elf64-x86-64 "$out/avrgcc_countavr_at90s2313.bin" "$out/objcopy_elf64.elf"
objcopy -I binary -O elf32-big "$out/avrgcc_countavr_at90s2313.bin" "$out/objcopy_elf32_big.elf"

# srec_cat reads upper case only: the lower-case file's image is made from the file it came from.
cp "$work/s37.s37" "$work/srec_s37_lower.s37"
for srec in "$out/srec_s19_hole_crlf.s19" "$out/srec_s28_top.s28" "$work/srec_s37_lower.s37"; do
  name=$(basename "${srec%.*}")
  srec_cat "$srec" -motorola -fill 0xFF 0x0000 -maximum-address "$srec" -motorola -o "$out/$name.bin" -binary
done
chmod 644 "$out"/*.elf "$out"/*.bin
echo "make-fixtures: done"
