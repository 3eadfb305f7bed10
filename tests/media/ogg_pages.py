"""The pages of an Ogg file and their checksum, for the scripts that rewrite Ogg files."""


def pages(data):
    """Each page of data, whole, in the file's order."""
    at = 0
    while at < len(data):
        if data[at:at + 4] != b"OggS" or at + 27 > len(data):
            raise SystemExit("not an Ogg page at %d" % at)
        count = data[at + 26]
        end = at + 27 + count + sum(data[at + 27:at + 27 + count])
        if end > len(data):
            raise SystemExit("page cut short at %d" % at)
        yield data[at:end]
        at = end


def checksum(page):
    """The page's CRC-32 as Ogg computes it (polynomial 0x04C11DB7, no reflection, no final
    xor), over the page with its checksum field zeroed."""
    page = bytes(page[:22]) + b"\0\0\0\0" + bytes(page[26:])
    crc = 0
    for byte in page:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else crc << 1
            crc &= 0xFFFFFFFF
    return crc
