// The headers that open a device-independent bitmap file (BITMAPFILEHEADER and a 40-byte
// BITMAPINFOHEADER), written without any framework bitmap: a program that only writes pictures
// it already holds as rows needs no drawing library for it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rtl/types.h"

// Bytes of one stored row of Width pixels of Bits each: rows are padded to whole 32-bit words.
Integer RowBytes(Integer Width, Integer Bits);

struct TDibLayout {
  Integer Width = 0;
  Integer Height = 0;  // rows are stored bottom-up
  Integer Bits = 24;
  Cardinal TableEntries = 0;  // colour-table entries of 4 bytes that follow the headers
  bool BitFields = false;     // three 32-bit channel masks follow the info header (BI_BITFIELDS)
};

// Bytes from the start of the file to the first pixel row.
Cardinal DibPixelOffset(const TDibLayout& Layout);
// Appends the file header and the info header; the masks, the table and the rows are the
// caller's to write after them, in that order.
void AppendDibHeaders(std::vector<std::uint8_t>& Out, const TDibLayout& Layout);
