/*
 * Builds an RGB picture from CMYK planes within the picture's own rows. Place parks the first
 * three inks there, and a row's black sends it through Convert to the pending colours, which Flush
 * writes back. FBlackCame marks rows handed over; Finish must come last, as it converts the rest
 * with the blank black.
 */
#include "imaging/formats/psd/ie_psd_ink_planes.h"

#include <cstring>

#include "imaging/core/ie_bitmap.h"
#include "imaging/formats/ie_color_convert.h"
#include "imaging/formats/ie_pending_colors.h"

TIEPsdInkPlanes::TIEPsdInkPlanes(TIEBitmap* Picture, TIOParamsVals* IOParams, bool Wide, const Byte* Blank)
    : FPicture(Picture),
      FWidth(Picture->GetWidth()),
      FHeight(Picture->GetHeight()),
      FWide(Wide),
      FPending(std::make_unique<TIEPendingColors>(iecCMYK, 4, IOParams)),
      FBlackCame(size_t(FHeight), false) {
  if (!Blank) return;
  FBlankBlack = Blank[3];
  for (Integer y = 0; y < FHeight; ++y) {
    Byte* d = static_cast<Byte*>(FPicture->GetScanline(y));
    for (Integer x = 0; x < FWidth; ++x, d += 3) std::memcpy(d, Blank, 3);
  }
}

TIEPsdInkPlanes::~TIEPsdInkPlanes() = default;

void TIEPsdInkPlanes::Place(Integer Plane, Integer Y, const Byte* Row) {
  // Drops extra channels and rows outside the picture before they can index FBlackCame or a
  // scanline.
  if (Plane < 0 || Plane > 3 || Y < 0 || Y >= FHeight) return;
  const size_t step = FWide ? 2 : 1;
  if (Plane == 3) {
    if (FWide) {
      FBlack.resize(size_t(FWidth));
      // Convert wants one byte a pixel, so pixel 5 takes Row[10], its high byte.
      for (Integer x = 0; x < FWidth; ++x) FBlack[size_t(x)] = Row[step * size_t(x)];
      Convert(Y, FBlack.data());
    } else {
      Convert(Y, Row);
    }
    return;
  }
  // A plane read again after the black (a damaged file's repeat) changes nothing already shown.
  if (FBlackCame[size_t(Y)]) return;
  // The plane number is the byte offset within a pixel: magenta (1) of pixel 2 goes to byte 7.
  Byte* d = static_cast<Byte*>(FPicture->GetScanline(Y)) + Plane;
  for (Integer x = 0; x < FWidth; ++x) d[3 * size_t(x)] = Row[step * size_t(x)];
}

void TIEPsdInkPlanes::Convert(Integer Y, const Byte* Black) {
  // After a flush these bytes are colours; a repeated black would convert them again as inks.
  if (FBlackCame[size_t(Y)]) return;
  FBlackCame[size_t(Y)] = true;
  Byte* row = static_cast<Byte*>(FPicture->GetScanline(Y));
  // The samples are taken out of the row now; its colours are written over it by the next Flush.
  Byte* s = FPending->Add(reinterpret_cast<TRGB*>(row), FWidth, Y, 0);
  for (Integer x = 0; x < FWidth; ++x, s += 4, row += 3) {
    s[0] = row[0];
    s[1] = row[1];
    s[2] = row[2];
    s[3] = Black[x];
  }
}

void TIEPsdInkPlanes::Flush() { FPending->Flush(); }

void TIEPsdInkPlanes::Finish() {
  for (Integer y = 0; y < FHeight; ++y) {
    if (FBlackCame[size_t(y)]) continue;
    // Refilled for each row; Convert copies the samples, so one buffer serves them all.
    FBlack.assign(size_t(FWidth), FBlankBlack);
    Convert(y, FBlack.data());
  }
  FPending->Flush();
}
