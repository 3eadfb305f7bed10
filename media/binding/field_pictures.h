// Pictures coded as two fields, one packet each: interlaced camera recordings (AVCHD), broadcast
// H.264 and MPEG-2 code each picture as a top and a bottom field, and the demuxer's parser makes
// a packet of each field, so the stream holds two packets for every picture its decoder gives:
// the decoder puts a field pair together into one picture, timed as its first field. Anything that
// counts or times the pictures by their packets counts the second field of each pair as no
// picture of its own.
#pragma once

#include <cstdint>
#include <memory>

struct AVCodecParameters;

class TFieldPairs {
 public:
  // Follows a stream of Par's codec. Only H.264 and MPEG-2 decoders join fields into pictures:
  // of any other codec, and where the codec's parser cannot be had, no packet is a second field.
  explicit TFieldPairs(const AVCodecParameters* Par);
  TFieldPairs(TFieldPairs&&) noexcept;
  TFieldPairs& operator=(TFieldPairs&&) noexcept;
  ~TFieldPairs();

  // Whether the packet, the next of the stream in decoding order, completes the picture whose
  // first field came in the packet before it: a field of the other parity and, in H.264, of the
  // same frame number right after a lone field. A picture coded whole, a packet the parser cannot
  // read, and a field after a completed pair, after a field of its own parity or after one of
  // another frame (which the decoder shows alone) are not.
  bool CompletesPicture(const uint8_t* Data, int Size);
  // The stream is read from elsewhere (a seek): a field read before does not pair with the next.
  void Restart() {
    FWaiting = 0;
    FFirst = true;
  }
  // Whether a field came that could not pair with the lone field before it (one of the same
  // parity, one of another frame, or a picture coded whole, after it; a field of another frame
  // after the first one read is no sign: that one may be the second of a pair read in part):
  // which of such fields the decoder shows depends on the fields around them and on its
  // threads, not on the packets alone.
  bool Unpaired() const { return FUnpaired; }
  // Whether the packet read last was a lone field whose second has not come yet.
  bool AwaitsSecondField() const { return FWaiting != 0; }

 private:
  struct TParser;
  struct TFrameNumbers;
  std::unique_ptr<TParser> FParser;
  // Of H.264: the parameter sets read so far, which tell each slice's frame number.
  std::unique_ptr<TFrameNumbers> FNumbers;
  bool FUnpaired = false;
  int FWaiting = 0;  // the parity of a first field whose second has not come; 0: none
  int FWaitingNumber = -1;  // its frame number; -1 when unknown
  bool FWaitingFirst = false;  // it was the first picture read since the start or a seek
  bool FFirst = true;
};
