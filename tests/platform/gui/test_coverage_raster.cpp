#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/gui/coverage_raster.h"

namespace {

constexpr int kW = 24, kH = 20;
constexpr uint32_t kBack = 0xFF000000u, kInk = 0xFFFFFFFFu;

// A surface with a guard band of one row above and below, to catch writes off it.
struct TSurface {
  std::vector<uint32_t> Pixels = std::vector<uint32_t>((kH + 2) * kW, kBack);
  uint32_t* Rows() { return Pixels.data() + kW; }
  // Coverage of white over black: the blue byte.
  int At(int X, int Y) const { return int(Pixels[size_t((Y + 1) * kW + X)] & 0xFF); }
  bool GuardsClean() const {
    for (int x = 0; x < kW; ++x)
      if (Pixels[size_t(x)] != kBack || Pixels[size_t((kH + 1) * kW + x)] != kBack) return false;
    return true;
  }
};

void Rect(TCoverageRaster& R, double L, double T, double Rt, double B, bool Clockwise = true) {
  R.MoveTo(L, T);
  if (Clockwise) {
    R.LineTo(Rt, T), R.LineTo(Rt, B), R.LineTo(L, B);
  } else {
    R.LineTo(L, B), R.LineTo(Rt, B), R.LineTo(Rt, T);
  }
  R.Close();
}

}  // namespace

TEST(CoverageRaster, CoverageIsTheAreaUnderTheNonZeroRule) {
  struct Case {
    const char* Name;
    void (*Draw)(TCoverageRaster&);
    int X, Y, Want;
  } Cases[] = {
      {"whole pixels inside", [](TCoverageRaster& R) { Rect(R, 2, 2, 10, 8); }, 5, 5, 255},
      {"whole pixels outside", [](TCoverageRaster& R) { Rect(R, 2, 2, 10, 8); }, 10, 5, 0},
      {"half a column", [](TCoverageRaster& R) { Rect(R, 2.5, 2, 10, 8); }, 2, 4, 128},
      {"a quarter corner", [](TCoverageRaster& R) { Rect(R, 2.5, 2.5, 10, 8); }, 2, 2, 64},
      {"a sliver inside one pixel", [](TCoverageRaster& R) { Rect(R, 3.25, 4, 3.5, 5); }, 3, 4, 64},
      {"overlap of one winding counts once",
       [](TCoverageRaster& R) { Rect(R, 2, 2, 10, 8), Rect(R, 6.5, 4, 14, 12); }, 6, 5, 255},
      {"overlap edge inside the other shape",
       [](TCoverageRaster& R) { Rect(R, 2, 2, 10, 8), Rect(R, 6.5, 4, 14, 12); }, 6, 9, 128},
      {"opposite windings cancel",
       [](TCoverageRaster& R) { Rect(R, 2, 2, 14, 12), Rect(R, 5, 5, 9, 9, false); }, 6, 6, 0},
      {"opposite windings keep the ring",
       [](TCoverageRaster& R) { Rect(R, 2, 2, 14, 12), Rect(R, 5, 5, 9, 9, false); }, 3, 6, 255},
      {"diagonal halves a pixel",
       [](TCoverageRaster& R) { R.MoveTo(2, 2), R.LineTo(12, 12), R.LineTo(2, 12), R.Close(); }, 6, 6, 127},
      {"shallow edge across columns",
       [](TCoverageRaster& R) { R.MoveTo(1, 1), R.LineTo(20, 3), R.LineTo(20, 14), R.LineTo(1, 14), R.Close(); }, 10,
       2, 252},
      {"an open contour is closed",
       [](TCoverageRaster& R) { R.MoveTo(4, 4), R.LineTo(12, 4), R.LineTo(12, 10), R.LineTo(4, 10); }, 8, 8, 255},
  };
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.Name);
    TSurface S;
    TCoverageRaster R;
    R.Reset(kW, kH);
    c.Draw(R);
    R.CompositeOpaque(S.Rows(), kW, 0xFFFFFF);
    EXPECT_NEAR(S.At(c.X, c.Y), c.Want, 1);
  }
  // A wedge's coverage, summed, is its area.
  TSurface S;
  TCoverageRaster R;
  R.Reset(kW, kH);
  R.MoveTo(1.3, 2.7), R.LineTo(19.6, 5.2), R.LineTo(7.1, 17.9), R.Close();
  R.CompositeOpaque(S.Rows(), kW, 0xFFFFFF);
  double sum = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) sum += S.At(x, y) / 255.0;
  const double area = std::abs((19.6 - 1.3) * (17.9 - 2.7) - (7.1 - 1.3) * (5.2 - 2.7)) / 2;
  EXPECT_NEAR(sum, area, area * 0.01);
}

TEST(CoverageRaster, FrameIsTheRasterOfItsTwoContours) {
  // Upright frames with edges at many fractions of a pixel, filled directly and traced as two
  // opposed contours: the same pixels.
  struct Case {
    double O[4], I[4];
  } Cases[] = {
      {{2, 2, 20, 16}, {4, 4, 18, 14}},           {{2.5, 2.5, 20.5, 16.5}, {3.5, 3.5, 19.5, 15.5}},
      {{1.25, 2.75, 21.1, 17.9}, {3.6, 4.3, 6.2, 15.05}}, {{3, 3, 12.5, 9.5}, {5, 5, 5, 9}},
      {{0, 0, 24, 20}, {0.5, 0.5, 23.5, 19.5}},   {{4.1, 5.9, 4.9, 6.4}, {0, 0, 0, 0}},
  };
  for (const Case& c : Cases) {
    SCOPED_TRACE(std::to_string(c.O[0]) + "," + std::to_string(c.O[1]) + " inner " + std::to_string(c.I[0]) + "," +
                 std::to_string(c.I[1]));
    TSurface Frame, Traced;
    CompositeOpaqueFrame(Frame.Rows(), kW, kW, kH, c.O, c.I, 0xFFFFFF);
    TCoverageRaster R;
    R.Reset(kW, kH);
    Rect(R, c.O[0], c.O[1], c.O[2], c.O[3]);
    if (c.I[2] > c.I[0] && c.I[3] > c.I[1]) Rect(R, c.I[0], c.I[1], c.I[2], c.I[3], false);
    R.CompositeOpaque(Traced.Rows(), kW, 0xFFFFFF);
    EXPECT_EQ(Frame.Pixels, Traced.Pixels);
  }
}

TEST(CoverageRaster, PointsOffTheSurfaceNeverWriteOffIt) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const double Points[][2] = {{-5, -5}, {1e12, 3}, {30, 1e300}, {nan, 4}, {-inf, inf}, {12, -1e9}};
  TSurface S;
  TCoverageRaster R;
  R.Reset(kW, kH);
  R.MoveTo(Points[0][0], Points[0][1]);
  for (const auto& p : Points) R.LineTo(p[0], p[1]);
  R.CompositeOpaque(S.Rows(), kW, 0xFFFFFF);
  EXPECT_TRUE(S.GuardsClean());
  TSurface F;
  const double O[4] = {-1e9, nan, 1e9, inf}, I[4] = {3, 3, 1e20, 7};
  CompositeOpaqueFrame(F.Rows(), kW, kW, kH, O, I, 0xFFFFFF);
  EXPECT_TRUE(F.GuardsClean());
}

namespace {

// The area of the polygon P inside the pixel (X, Y): P clipped to each side of the pixel in
// turn, then measured.
double AreaInPixel(std::vector<std::array<double, 2>> P, int X, int Y) {
  const double bounds[4] = {double(X), double(Y), X + 1.0, Y + 1.0};
  for (int side = 0; side < 4 && !P.empty(); ++side) {
    const int axis = side % 2;
    const bool keepAbove = side < 2;
    const auto inside = [&](const std::array<double, 2>& v) {
      return keepAbove ? v[axis] >= bounds[side] : v[axis] <= bounds[side];
    };
    std::vector<std::array<double, 2>> out;
    for (size_t i = 0; i < P.size(); ++i) {
      const auto& a = P[i];
      const auto& b = P[(i + 1) % P.size()];
      if (inside(a)) out.push_back(a);
      if (inside(a) != inside(b)) {
        const double t = (bounds[side] - a[axis]) / (b[axis] - a[axis]);
        out.push_back({a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])});
      }
    }
    P = out;
  }
  double twice = 0;
  for (size_t i = 0; i < P.size(); ++i) {
    const auto& a = P[i];
    const auto& b = P[(i + 1) % P.size()];
    twice += a[0] * b[1] - b[0] * a[1];
  }
  return std::abs(twice) / 2;
}

}  // namespace

TEST(CoverageRaster, TallShapesAndShapesOfManyEdgesKeepTheirCoverage) {
  // A triangle far taller than one window of cells is rasterised a band at a time: every pixel,
  // those at the seams between bands too, holds the area of the triangle over it.
  {
    constexpr int w = 600, h = 400;
    const std::vector<std::array<double, 2>> tri = {{3.25, 1.5}, {590.75, 150.0}, {40.5, 395.25}};
    std::vector<uint32_t> pixels(size_t(w) * h, kBack);
    TCoverageRaster R;
    R.Reset(w, h);
    R.MoveTo(tri[0][0], tri[0][1]);
    R.LineTo(tri[1][0], tri[1][1]);
    R.LineTo(tri[2][0], tri[2][1]);
    R.CompositeOpaque(pixels.data(), w, 0xFFFFFF);
    int worst = 0, worstX = 0, worstY = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int want = std::min(255, int(AreaInPixel(tri, x, y) * 256));
        const int diff = std::abs(int(pixels[size_t(y) * w + x] & 0xFF) - want);
        if (diff > worst) worst = diff, worstX = x, worstY = y;
      }
    EXPECT_LE(worst, 2) << "at " << worstX << ", " << worstY;
  }
  // A box wound round twenty thousand times: under the non-zero rule each pixel holds its share
  // of the box times the winding, so every pixel the box touches at all is full, though the
  // sums in its edge pixels outgrow 32 bits.
  {
    const auto box = [](TCoverageRaster& R, int Turns) {
      R.MoveTo(2.97, 3.02);
      for (int t = 0; t < Turns; ++t) R.LineTo(17.98, 3.02), R.LineTo(17.98, 14.99), R.LineTo(2.97, 14.99), R.LineTo(2.97, 3.02);
    };
    TSurface Once, Many;
    TCoverageRaster R;
    R.Reset(kW, kH);
    box(R, 1);
    R.CompositeOpaque(Once.Rows(), kW, 0xFFFFFF);
    ASSERT_EQ(Once.At(2, 8), 8);
    R.Reset(kW, kH);
    box(R, 20000);
    R.CompositeOpaque(Many.Rows(), kW, 0xFFFFFF);
    for (uint32_t& p : Once.Pixels)
      if (p != kBack) p = kInk;
    EXPECT_EQ(Once.Pixels, Many.Pixels);
  }
}
