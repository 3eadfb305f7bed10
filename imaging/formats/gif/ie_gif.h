// GIF: reader of one frame of a file (and the count of its frames), writer of a single-frame
// file. The image data goes through the LZW coders the parameter record selects.
#pragma once

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_mask.h"
#include "imaging/core/ie_params.h"
#include "imaging/formats/codec.h"
#include "platform/rtl/streams.h"

#include <memory>
#include <vector>

// Reads frame IOParams.GifImageIndex into Bitmap: ie1g for a black-then-white two-entry table,
// ie8p with NativePixelFormat, else ie24RGB. FrameCount receives the number of frames met.
// AlphaChannel (made when nil) receives the frame's transparency, and is freed and set nil when
// the frame is fully opaque or IgnoreAlpha is set. A damaged frame keeps what was decoded and
// fails through the progress record.
void ReadGIFStream(TStream* Stream, TIEBitmap* Bitmap, Integer& FrameCount, TIOParamsVals& IOParams,
                   TIECodecProgress& Progress, bool Preview, TIEMask*& AlphaChannel, bool IgnoreAlpha);

// The frames of a GIF one after the other, in a single pass over the stream: Start reads the
// header, each Next moves on to the following frame's descriptor (passing over what the frame
// before left unread), whose data Decode reads or Skip passes over. Showing frame N of an
// animation decodes frames 0 to N once each.
class TIEGifFrameReader {
 public:
  TIEGifFrameReader(TStream* Stream, TIOParamsVals& Params, TIECodecProgress& Progress);
  ~TIEGifFrameReader();
  TIEGifFrameReader(const TIEGifFrameReader&) = delete;
  TIEGifFrameReader& operator=(const TIEGifFrameReader&) = delete;

  // The header and the global colour table into Params; False after IEFail.
  bool Start();
  // On to the next frame: True with its descriptor and colour table read; False at the trailer,
  // or where the file is damaged (Damage then says how; data that end before the trailer are
  // a file cut short).
  bool Next();
  // The current frame's position, size, disposal, delay, transparency and table into Params.
  void Describe();
  // Decodes the current frame's pixels. False when nothing was decoded (after IEFail: a size
  // the data cannot hold, no decoder); a frame whose data are damaged or cut keeps what was
  // decoded, and Damage says so.
  bool Decode();
  // The frame decoded last into Bitmap (ie1g for a black-then-white table of two, ie8p with
  // NativePixelFormat, else ie24RGB) and its transparency into AlphaChannel (made when nil;
  // freed and set nil when every pixel is opaque, or when IgnoreAlpha).
  void Deliver(TIEBitmap* Bitmap, TIEMask*& AlphaChannel, bool IgnoreAlpha);
  // Passes over the current frame's data.
  void Skip();
  // The frames met so far.
  Integer Count() const;
  // The frames of the whole file, counted by a pass over what is left, and in Damage what is
  // wrong with the file on the way (empty when nothing); the reader stays where it was. Sizes,
  // when given, receives the width and height of each frame the pass met, in file order.
  Integer CountAll(AnsiString& Damage, std::vector<TSize>* Sizes = nullptr);
  // Empty, or what is wrong with the file as far as it was read.
  const AnsiString& Damage() const;
  // Whether a pass over the file (Next or CountAll) found it ending right behind a frame's
  // terminated data, without its trailer: its frames are whole, but frames after them may
  // have been cut off.
  bool EndsWithoutTrailer() const;
  // Whether Next lists the comment extensions it meets in Params.GifComments.
  bool ListComments = true;

 private:
  struct TState;
  std::unique_ptr<TState> F;
};

// Writes Bitmap (and its alpha channel, as the transparent index) as a one-frame GIF of
// IOParams.BitsPerSample bits (1..8), its colours reduced to the table's size.
void WriteGIFStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TIECodecProgress& Progress);
