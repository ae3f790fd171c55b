#!/usr/bin/env python3
# Writes the binary fixtures of the laptop tree: the SMBIOS structure table and the EDID block.
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def memory_device(size, memory_type, speed, extended_size=0):
    """An SMBIOS type 17 structure (SMBIOS 2.8 layout up to the configured speed)."""
    body = struct.pack('<HHHHHBBBBBHH', 0x1000, 0xFFFE, 64, 64, size, 0x09, 0, 1, 2,
                       memory_type, 0x80, speed)
    body += bytes([3, 4, 5, 6, 0]) + struct.pack('<I', extended_size) + struct.pack('<H', speed)
    header = struct.pack('<BBH', 17, 4 + len(body), 0x1100)
    return header + body + b'DIMM A\0BANK 0\0Maker\0SN\0\0'


table = struct.pack('<BBH', 0, 0x18, 0) + bytes(0x14) + b'Vendor\0\0'  # BIOS information
table += memory_device(8192, 0x1A, 2400)            # 8 GiB DDR4 at 2400 MT/s
table += memory_device(0, 0x02, 0)                  # an empty slot
table += memory_device(0x7FFF, 0x18, 1600, 16384)   # 16 GiB DDR3 in the extended size field
table += struct.pack('<BBH', 127, 4, 0xFFFF) + b'\0\0'  # end of table
with open(os.path.join(here, 'laptop/sys/firmware/dmi/tables/DMI'), 'wb') as f:
    f.write(table)

edid = bytearray(128)
edid[0:8] = b'\x00\xff\xff\xff\xff\xff\xff\x00'
edid[72:90] = b'\x00\x00\x00\xfc\x00' + b'DELL U2415\n  '   # monitor name descriptor
edid[90:108] = b'\x00\x00\x00\xfe\x00' + b'other text\n  '  # unspecified text descriptor
with open(os.path.join(here, 'laptop/sys/class/drm/card0-DP-1/edid'), 'wb') as f:
    f.write(bytes(edid))
