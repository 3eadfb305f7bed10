// Spans of 32-bit pixels (opaque B,G,R,X or premultiplied B,G,R,A words) painted with one opaque
// colour: filled, or blended at one coverage. The blend gives the pixels of OverOpaque below,
// four at a time where the processor allows.
#pragma once

#include <cstdint>

// Every byte of P times A / 255, rounded.
inline uint32_t ScaleBytes(uint32_t P, uint32_t A) {
  uint32_t rb = (P & 0x00FF00FFu) * A + 0x00800080u;
  rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  uint32_t ag = ((P >> 8) & 0x00FF00FFu) * A + 0x00800080u;
  ag = (ag + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
  return rb | ag;
}

// Opaque Colour over Dest at coverage C (0..255). Each byte of the two rounded parts adds up to
// at most 255, so no byte carries into the next.
inline uint32_t OverOpaque(uint32_t Dest, uint32_t Colour, uint32_t C) {
  return C >= 255 ? Colour : ScaleBytes(Colour, C) + ScaleBytes(Dest, 255 - C);
}

// N pixels set to Colour.
void FillSpan(uint32_t* Row, int N, uint32_t Colour);
// N pixels, each OverOpaque(pixel, Colour, Coverage).
void BlendSpan(uint32_t* Row, int N, uint32_t Colour, uint32_t Coverage);
