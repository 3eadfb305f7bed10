// The boundary between libjpeg and our code. libjpeg reports a fatal error by calling its error
// manager's error_exit, which must not return; an exception thrown through libjpeg's C frames
// would be undefined, so error_exit longjmps back to the guard below, and the guard, outside
// every libjpeg frame, throws EIEJpegError with libjpeg's own message. Warnings are counted, and
// the first one that means decoded pixels were lost (a scan cut short, a bad entropy code) is
// kept with its text, so a reader can report the image as damaged.
//
//   TIEJpegErrorManager err;
//   jpeg_decompress_struct info{};
//   info.err = IEJpegErrorManager(err);
//   IEJpegCall(err, [&] { jpeg_create_decompress(&info); });
//   IEJpegCall(err, [&] { jpeg_read_header(&info, TRUE); ... });
//
// No object with a destructor may live inside the called lambda (the longjmp skips
// destructors): keep std::vector, strings and streams in the caller, outside the lambda.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "platform/rtl/exceptions.h"

class EIEJpegError : public Exception {
 public:
  EIEJpegError(const AnsiString& Message, int Code) : Exception(Message), MessageCode(Code) {}
  int MessageCode;  // libjpeg's message number (e.g. JERR_INPUT_EMPTY)
};

class TIEJpegMemoryPool;

struct TIEJpegErrorManager {
  jpeg_error_mgr Pub{};
  std::jmp_buf Jump{};
  char Message[JMSG_LENGTH_MAX] = {};
  int MessageCode = 0;
  int Warnings = 0;
  int DamageCode = 0;                      // 0: no pixel was lost
  char Damage[JMSG_LENGTH_MAX] = {};       // libjpeg's text of that warning
  void (*StandardEmit)(j_common_ptr, int) = nullptr;
  TIEJpegMemoryPool* Pool = nullptr;  // where the image's memory comes from, when not libjpeg's own
};

// Fills Err's libjpeg part with the standard routines and our error_exit and output_message;
// returns the pointer to store in the compress or decompress structure's err field.
jpeg_error_mgr* IEJpegErrorManager(TIEJpegErrorManager& Err);

// Runs Body; a libjpeg error inside it ends it and raises EIEJpegError.
template <class F>
void IEJpegCall(TIEJpegErrorManager& Err, F&& Body) {
  if (setjmp(Err.Jump) != 0) throw EIEJpegError(Err.Message, Err.MessageCode);
  Body();
}

// Memory for decompressors that run one after the other on many small datastreams (the strips
// of a JPEG-compressed TIFF page): what libjpeg takes for one image (its sample rows, coefficient
// blocks and working tables) comes from blocks the pool keeps from one decompressor to the next,
// rather than from the C allocator, which may hand large blocks back to the system and take them
// again for every strip. The permanent memory and the whole-image arrays of multi-scan files stay
// libjpeg's own. One decompressor at a time; the pool outlives each it serves.
class TIEJpegMemoryPool {
 public:
  TIEJpegMemoryPool() = default;
  ~TIEJpegMemoryPool();
  TIEJpegMemoryPool(const TIEJpegMemoryPool&) = delete;
  TIEJpegMemoryPool& operator=(const TIEJpegMemoryPool&) = delete;

  // Gives Info (created, with Err as its error manager) its image memory from the pool; what an
  // earlier decompressor took from it is given up. Run inside IEJpegCall, before any image
  // memory is taken.
  void Serve(jpeg_decompress_struct& Info, TIEJpegErrorManager& Err);

  // Size bytes aligned for libjpeg's vector code; nil when memory is short.
  void* Take(size_t Size);
  // Everything taken is free again; the blocks stay.
  void Release();

  struct TBlock {
    unsigned char* Data;
    size_t Size;
  };

 private:
  std::vector<TBlock> FBlocks;
  size_t FBlock = 0, FUsed = 0;
};
