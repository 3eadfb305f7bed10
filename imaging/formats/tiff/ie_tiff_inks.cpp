/*
 * Keeps four-byte ink pixels in bands of 16 rows, each either raw in FWhole or Deflate-coded in
 * FCoded. Put writes into a raw band, and Code packs it once it is full, when too many are held,
 * or at Finish. FHeld must list exactly the bands that FWhole holds: the loops in Put and Finish
 * end because Code takes its band off that list. ReadRow decodes into the caller's buffer and
 * leaves the object unchanged.
 */
#include "imaging/formats/tiff/ie_tiff_inks.h"

#include <algorithm>
#include <cstring>

#include "imaging/core/ie_orientation.h"
#include "imaging/formats/compression/ie_deflate_streams.h"

namespace {

constexpr Integer kBandRows = 16;
// Bands held whole at most, by their bytes: the tiles of a tiled page fill a band of rows one
// tile after another, and a band should not be coded and decoded again for each of them.
constexpr size_t kHeldBytes = size_t(32) << 20;

}  // namespace

TIETiffInks::TIETiffInks(Integer Width, Integer Height)
    : FWidth(std::max<Integer>(Width, 0)), FHeight(std::max<Integer>(Height, 0)) {
  const size_t bands = size_t((Int64(FHeight) + kBandRows - 1) / kBandRows);
  FCoded.resize(bands);
  FWhole.resize(bands);
  FFilled.resize(bands);
}

size_t TIETiffInks::BandBytes(Integer Band) const {
  // The last band may be shorter: 100 rows make 7 bands, the last with 100 - 96 = 4 rows.
  const Integer rows = std::min<Integer>(kBandRows, FHeight - Band * kBandRows);
  return size_t(FWidth) * 4 * size_t(rows);
}

void TIETiffInks::Code(Integer Band) {
  std::unique_ptr<Byte[]>& whole = FWhole[size_t(Band)];
  if (!whole) return;
  size_t size = 0;
  const std::unique_ptr<Byte[]> coded = ZCompressWhole(whole.get(), BandBytes(Band), size, zcFastest);
  FCoded[size_t(Band)].assign(coded.get(), coded.get() + size);
  whole.reset();
  FHeld.erase(std::remove(FHeld.begin(), FHeld.end(), Band), FHeld.end());
}

bool TIETiffInks::Decode(Integer Band, Byte* Out) const {
  const size_t bytes = BandBytes(Band);
  const std::vector<Byte>& coded = FCoded[size_t(Band)];
  if (FWhole[size_t(Band)]) {
    std::memcpy(Out, FWhole[size_t(Band)].get(), bytes);
    return true;
  }
  // A band no row was written to holds no ink.
  if (coded.empty()) {
    std::memset(Out, 0, bytes);
    return true;
  }
  return ZDecompressInto(coded.data(), coded.size(), Out, bytes) == Int64(bytes);
}

void TIETiffInks::Put(Integer Y, Integer X, const Byte* Inks, Integer Count) {
  if (Y < 0 || Y >= FHeight || X < 0 || X >= FWidth || Count <= 0) return;
  Count = std::min(Count, FWidth - X);
  const Integer band = Y / kBandRows;
  std::unique_ptr<Byte[]>& whole = FWhole[size_t(band)];
  if (!whole) {
    // For a width of 12000 a full band takes 768000 bytes, so 43 bands fit in the 32 MiB; very
    // wide pages still get 2.
    const size_t most = std::max<size_t>(2, kHeldBytes / std::max<size_t>(BandBytes(0), 1));
    while (FHeld.size() >= most) Code(FHeld.front());
    auto fresh = std::make_unique_for_overwrite<Byte[]>(BandBytes(band));
    // Decoding first keeps the pixels written before the band was coded.
    if (!Decode(band, fresh.get())) std::memset(fresh.get(), 0, BandBytes(band));
    whole = std::move(fresh);
    FCoded[size_t(band)].clear();
    FCoded[size_t(band)].shrink_to_fit();
    FHeld.push_back(band);
    FFilled[size_t(band)] = 0;
  }
  std::memcpy(whole.get() + (size_t(Y % kBandRows) * size_t(FWidth) + size_t(X)) * 4, Inks, size_t(Count) * 4);
  // Counts bytes written, not distinct pixels, so rewriting a row can get the band coded early;
  // the next Put then decodes it again.
  FFilled[size_t(band)] += size_t(Count) * 4;
  if (FFilled[size_t(band)] >= BandBytes(band)) Code(band);
}

void TIETiffInks::Finish() {
  while (!FHeld.empty()) Code(FHeld.front());
}

bool TIETiffInks::ReadRow(Integer Y, Byte* Out, Integer& Band, std::vector<Byte>& Buffer) const {
  if (Y < 0 || Y >= FHeight) return false;
  const Integer band = Y / kBandRows;
  if (band != Band || Buffer.size() < BandBytes(band)) {
    Buffer.resize(BandBytes(0));
    // Reset before decoding, so a failure cannot leave the old band number on a partly overwritten
    // buffer.
    Band = -1;
    if (!Decode(band, Buffer.data())) return false;
    Band = band;
  }
  const size_t row = size_t(FWidth) * 4;
  std::memcpy(Out, Buffer.data() + size_t(Y % kBandRows) * row, row);
  return true;
}

bool TIETiffInks::Orient(Integer Orientation) {
  if (Orientation <= 1 || Orientation > 8 || FWidth == 0 || FHeight == 0) return true;
  // Turned as a picture of its own, which costs its whole size for a while: pages that say they
  // are to be turned are rare.
  TIEBitmap plain;
  if (!plain.Allocate(FWidth, FHeight, ieCMYK) || plain.GetPixelFormat() != ieCMYK) return false;
  Integer band = -1;
  std::vector<Byte> buffer;
  for (Integer y = 0; y < FHeight; ++y)
    if (!ReadRow(y, static_cast<Byte*>(plain.GetScanline(y)), band, buffer)) return false;
  IEApplyExifOrientation(&plain, Orientation);
  // Orientations 5 to 8 swap width and height, so the size comes from the turned bitmap.
  TIETiffInks turned(plain.GetWidth(), plain.GetHeight());
  for (Integer y = 0; y < turned.FHeight; ++y)
    turned.Put(y, 0, static_cast<const Byte*>(plain.GetScanline(y)), turned.FWidth);
  turned.Finish();
  // Members change only from here on, so the failures above leave the inks as they were. After
  // turned.Finish no band is raw, which is why FHeld is simply cleared.
  FWidth = turned.FWidth;
  FHeight = turned.FHeight;
  FCoded = std::move(turned.FCoded);
  FWhole = std::move(turned.FWhole);
  FFilled = std::move(turned.FFilled);
  FHeld.clear();
  return true;
}
