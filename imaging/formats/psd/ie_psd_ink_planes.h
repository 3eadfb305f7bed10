// The colours of a CMYK document made while its black plane is read. Its merged image comes
// plane after plane (all the cyan, then the magenta, the yellow, the black): a picture of inks
// of its own, converted once complete, took four bytes a pixel beside the three of the colours
// and converted only after the last byte was read. Here the cyan, magenta and yellow samples wait
// in the three bytes of each pixel of the colour picture itself, and each row goes to the pending
// colours (converted on threads) as its black arrives: the colours are the bytes a conversion of
// the whole picture of inks gives.
#pragma once

#include <memory>
#include <vector>

#include "imaging/core/ie_types.h"

class TIEBitmap;
class TIOParamsVals;
class TIEPendingColors;

class TIEPsdInkPlanes {
 public:
  // Picture: allocated ie24RGB, whose rows nobody else touches until Finish (its rows stay
  // where they are while it is not reallocated, whatever its store). Wide: samples of 16 bits
  // (big-endian; the high byte is taken). Blank: the four samples of a pixel that no plane
  // reaches, set here in every pixel; without it the picture's bytes as they are stand for the
  // first three, and 0 for black.
  TIEPsdInkPlanes(TIEBitmap* Picture, TIOParamsVals* IOParams, bool Wide, const Byte* Blank = nullptr);
  ~TIEPsdInkPlanes();
  TIEPsdInkPlanes(const TIEPsdInkPlanes&) = delete;
  TIEPsdInkPlanes& operator=(const TIEPsdInkPlanes&) = delete;
  // Row Y of plane Plane (0 cyan to 3 black; the samples as the file holds them, 255 = no ink).
  void Place(Integer Plane, Integer Y, const Byte* Row);
  // Brings the rows whose black was placed into the picture as colours.
  void Flush();
  // Every row into the picture as colours; a row whose black never came (a file cut short, a
  // layer without black) takes the blank black.
  void Finish();

 private:
  void Convert(Integer Y, const Byte* Black);

  TIEBitmap* FPicture;
  Integer FWidth, FHeight;
  bool FWide;
  Byte FBlankBlack = 0;
  std::unique_ptr<TIEPendingColors> FPending;
  std::vector<bool> FBlackCame;
  std::vector<Byte> FBlack;  // a row's black samples, of a wide plane or never read
};
