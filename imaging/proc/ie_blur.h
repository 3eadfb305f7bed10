// Separable Gaussian blur of 8-bit grey rectangles in 16.16 fixed point, and the soft shadow
// that blurs an object's alpha channel into a shadow around it.
#pragma once

#include "imaging/core/ie_types.h"

class TIEBitmap;

constexpr Integer IEGaussMaxRadius = 100;

struct TIEGaussKernel {
  // Taps used on each side of the centre, 1 .. 100.
  Byte Radius = 1;
  // Offsets -100 .. 100 at index offset + 100: the Gaussian itself, and the weights in 16.16
  // fixed point that sum to about 65536.
  double Values[2 * IEGaussMaxRadius + 1] = {};
  Integer Weights[2 * IEGaussMaxRadius + 1] = {};
};

// Radius is the standard deviation in pixels (above 0).
void IEBuildGaussKernel(TIEGaussKernel& Kernel, double Radius);
// Count samples; positions before the first and after the last repeat the end samples.
void IEBlurLine(const TIEGaussKernel& Kernel, const Byte* Source, Byte* Dest, Integer Count);
// Blurs the inclusive rectangle (corners clamped into the bitmap) of an ie8g bitmap in place;
// pixels outside it do not contribute. Nothing for other formats or a Radius not above 0.
void IEBlurGrayRect(TIEBitmap* Bitmap, Integer X1, Integer Y1, Integer X2, Integer Y2, double Radius);

// The margin a soft shadow of these settings needs on each side of its object's box.
Integer IESoftShadowMargin(double Radius, Integer OffsetX, Integer OffsetY);
// Turns the shape in the ie8g bitmap Shape (its inclusive box X1..X2 x Y1..Y2) into its shadow
// in place: blurred by Radius (0: the 3 x 3 "Blur" preset) and moved by the offsets. Returns the
// margin, as IEAddSoftShadow does.
Integer IEShadowOfShape(TIEBitmap* Shape, double Radius, Integer OffsetX, Integer OffsetY, Integer X1, Integer Y1,
                        Integer X2, Integer Y2);
// How much a shadow of Intensity (0..100) weakens its blurred shape outside its object: the
// shadow's alpha is divided by it.
double IESoftShadowWeakening(Integer Intensity);

// Lays one row of a shadow over Count 32-bit pixels (bytes blue, green, red, and a fourth kept
// as it is) in Color: Shadow is the row of the blurred shape, Shape the row of the object itself.
// Outside the object the shadow is weakened as Intensity says; under it, it is laid whole.
void IEShadowOverRgb32(const Byte* Shape, const Byte* Shadow, DWORD* Row, Integer Count, TRGB Color,
                       Integer Intensity);

// Adds the shadow of the object in the inclusive box X1..X2 x Y1..Y2, whose shape is Bitmap's
// alpha channel: blurred by Radius (0: the 3 x 3 "Blur" preset), moved by the offsets, tinted
// with Color and Intensity (0..100). Returns the margin the shadow needs on each side of the
// box; closer to the bitmap's border it is cut off.
Integer IEAddSoftShadow(TIEBitmap* Bitmap, double Radius, Integer OffsetX, Integer OffsetY, Integer Intensity,
                        TRGB Color, Integer X1, Integer Y1, Integer X2, Integer Y2);
