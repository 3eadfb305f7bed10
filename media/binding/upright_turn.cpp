#include "media/binding/upright_turn.h"

#include <cmath>
#include <cstring>

#include "media/binding/entry_points.h"

TUprightTurn StreamUprightTurn(const AVStream* Stream) {
  TUprightTurn turn;
  if (!Stream) return turn;
  size_t size = 0;
  const auto* m =
      reinterpret_cast<const int32_t*>(ff::av_stream_get_side_data(Stream, AV_PKT_DATA_DISPLAYMATRIX, &size));
  if (!m || size < 9 * sizeof(int32_t)) return turn;
  // The matrix names the turn counter-clockwise, in a fraction of a degree; the pictures are
  // turned back by the whole degrees, clockwise, kept within a turn (a hair under 360 counts as 0).
  double theta = -std::round(ff::av_display_rotation_get(m));
  if (!std::isfinite(theta)) return turn;
  theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
  // A quarter turn, and a mirrored matrix is mirrored back: the sign of its terms says which way.
  if (std::fabs(theta - 90) < 1.0) {
    turn.Swap = true;
    turn.FlipY = m[3] <= 0;
  } else if (std::fabs(theta - 180) < 1.0) {
    turn.FlipX = m[0] < 0;
    turn.FlipY = m[4] < 0;
  } else if (std::fabs(theta - 270) < 1.0) {
    turn.Swap = true;
    turn.FlipX = true;
    turn.FlipY = m[3] < 0;
  } else if (std::fabs(theta) > 1.0) {
    turn.Degrees = theta;
  } else {
    turn.FlipY = m[4] < 0;
  }
  return turn;
}

namespace {

// Moves the pixels of one plane; Unit bytes each. W x H is the output's size.
template <size_t Unit>
void MovePlane(const TUprightTurn& Turn, const uint8_t* Src, int SrcStride, int SrcW, int SrcH, uint8_t* Dst,
               int DstStride, int W, int H) {
  for (int y = 0; y < H; ++y) {
    uint8_t* out = Dst + static_cast<ptrdiff_t>(y) * DstStride;
    for (int x = 0; x < W; ++x) {
      int u = Turn.Swap ? y : x;
      int v = Turn.Swap ? x : y;
      if (Turn.FlipX) u = SrcW - 1 - u;
      if (Turn.FlipY) v = SrcH - 1 - v;
      std::memcpy(out + static_cast<ptrdiff_t>(x) * Unit, Src + static_cast<ptrdiff_t>(v) * SrcStride + u * Unit, Unit);
    }
  }
}

using TMovePlane = void (*)(const TUprightTurn&, const uint8_t*, int, int, int, uint8_t*, int, int, int);

TMovePlane PlaneMover(int Unit) {
  switch (Unit) {
    case 1: return MovePlane<1>;
    case 2: return MovePlane<2>;
    case 3: return MovePlane<3>;
    case 4: return MovePlane<4>;
    case 6: return MovePlane<6>;
    case 8: return MovePlane<8>;
    default: return nullptr;
  }
}

}  // namespace

TPictureTurner::~TPictureTurner() {
  if (ff::av_free) ff::av_free(FBuffer);
}

bool TPictureTurner::Turn(const TUprightTurn& Turn, const uint8_t* const SrcData[], const int SrcLinesize[],
                          AVPixelFormat Format, int Width, int Height) {
  if (Turn.Degrees != 0 || Width <= 0 || Height <= 0) return false;
  const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(Format);
  if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL))) return false;
  // A swap turns a chroma plane shared by two columns into one shared by two rows.
  if (Turn.Swap && desc->log2_chroma_w != desc->log2_chroma_h) return false;
  const int planes = ff::av_pix_fmt_count_planes(Format);
  const bool palette = desc->flags & AV_PIX_FMT_FLAG_PAL;
  int unit[4] = {};
  for (int c = 0; c < desc->nb_components; ++c) {
    const AVComponentDescriptor& comp = desc->comp[c];
    // Samples of different sizes in one plane (luma and chroma packed together) do not move alone.
    if (unit[comp.plane] && unit[comp.plane] != comp.step) return false;
    unit[comp.plane] = comp.step;
  }
  const int width = Turn.Swap ? Height : Width;
  const int height = Turn.Swap ? Width : Height;
  if (ff::av_image_check_size(static_cast<unsigned>(width), static_cast<unsigned>(height), 0, nullptr) < 0) return false;
  const int size = ff::av_image_get_buffer_size(Format, width, height, 32);
  if (size <= 0) return false;
  if (static_cast<size_t>(size) > FBufferSize) {
    ff::av_free(FBuffer);
    FBufferSize = 0;
    FBuffer = static_cast<uint8_t*>(ff::av_malloc(static_cast<size_t>(size)));
    if (!FBuffer) return false;
    FBufferSize = static_cast<size_t>(size);
  }
  TAVPicture turned;
  if (ff::av_image_fill_arrays(turned.data, turned.linesize, FBuffer, Format, width, height, 32) < 0) return false;
  for (int p = 0; p < (palette ? 1 : planes); ++p) {
    const TMovePlane move = PlaneMover(unit[p]);
    if (!move) return false;
    const bool chroma = p == 1 || p == 2;
    const int sw = chroma ? AV_CEIL_RSHIFT(Width, desc->log2_chroma_w) : Width;
    const int sh = chroma ? AV_CEIL_RSHIFT(Height, desc->log2_chroma_h) : Height;
    move(Turn, SrcData[p], SrcLinesize[p], sw, sh, turned.data[p], turned.linesize[p], Turn.Swap ? sh : sw,
         Turn.Swap ? sw : sh);
  }
  if (palette) std::memcpy(turned.data[1], SrcData[1], AVPALETTE_SIZE);
  FPicture = turned;
  FWidth = width;
  FHeight = height;
  return true;
}
