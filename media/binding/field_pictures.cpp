#include "media/binding/field_pictures.h"

#include "media/binding/entry_points.h"
#include "media/binding/ffmpeg_headers.h"

struct TFieldPairs::TParser {
  AVCodecParserContext* Parser = nullptr;
  AVCodecContext* Context = nullptr;
  ~TParser() {
    if (Parser) ff::av_parser_close(Parser);
    if (Context) ff::avcodec_free_context(&Context);
  }
};

TFieldPairs::TFieldPairs(const AVCodecParameters* Par) {
  if (!Par || Par->codec_type != AVMEDIA_TYPE_VIDEO ||
      (Par->codec_id != AV_CODEC_ID_H264 && Par->codec_id != AV_CODEC_ID_MPEG2VIDEO))
    return;
  auto parser = std::make_unique<TParser>();
  // The parser reads the stream's parameter sets from the context's header (an MP4's avcC), as
  // from the packets.
  parser->Context = ff::avcodec_alloc_context3(nullptr);
  if (!parser->Context || ff::avcodec_parameters_to_context(parser->Context, Par) < 0) return;
  parser->Parser = ff::av_parser_init(Par->codec_id);
  if (!parser->Parser) return;
  // Each packet is a whole coded picture (a field here) already: it is read, not split again.
  parser->Parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
  FParser = std::move(parser);
}

TFieldPairs::TFieldPairs(TFieldPairs&&) noexcept = default;
TFieldPairs& TFieldPairs::operator=(TFieldPairs&&) noexcept = default;
TFieldPairs::~TFieldPairs() = default;

bool TFieldPairs::CompletesPicture(const uint8_t* Data, int Size) {
  if (!FParser || !Data || Size <= 0) {
    FWaiting = 0;
    return false;
  }
  AVCodecParserContext* parser = FParser->Parser;
  parser->picture_structure = AV_PICTURE_STRUCTURE_UNKNOWN;
  uint8_t* out = nullptr;
  int outSize = 0;
  ff::av_parser_parse2(parser, FParser->Context, &out, &outSize, Data, Size, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
  const int structure = parser->picture_structure;
  if (structure != AV_PICTURE_STRUCTURE_TOP_FIELD && structure != AV_PICTURE_STRUCTURE_BOTTOM_FIELD) {
    if (FWaiting != 0 && structure == AV_PICTURE_STRUCTURE_FRAME) FUnpaired = true;
    FWaiting = 0;
    return false;
  }
  if (FWaiting != 0 && FWaiting != structure) {
    FWaiting = 0;
    return true;
  }
  if (FWaiting == structure) FUnpaired = true;
  FWaiting = structure;
  return false;
}
