// Photoshop files of other programs loaded through the component, which reads a file of one
// layer with its layer: the picture keeps the file's merged transparency, or where the file has
// none, the layer's opacity or fill opacity; merged planes that are a placeholder give way to the
// layer. Each file is ImageMagick's, rewritten by psd_field.py; each picture is ImageMagick's
// decode of the picture the file was made from, alpha included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "imaging/core/ie_helpers.h"
#include "platform/rtl/streams.h"
#include "tests/imaging/io/io_test_util.h"

using namespace ietest;
using namespace iotest;
using testsupport::Fixture;
using testsupport::ShellQuote;

namespace {

TEST(ZodivErIOPsd, OneLayerFilesOfOtherProgramsShowTheirPicture) {
  const std::string field = std::string("python3 ") + CLAVORNE_SOURCE_DIR + "/tests/imaging/formats/tools/psd_field.py ";
  const std::string base = Fixture("psd-base.png", "convert -size 16x8 gradient:red-blue -depth 8 PNG24:{out}");
  const std::string half = Fixture("psd-half.png", "convert -size 5x4 gradient:'rgba(0,255,0,0.5)'-'rgba(9,9,9,0.9)' -depth 8 PNG32:{out}");
  const std::string merged1 = Fixture("psd-field-merged1.png", "convert " + ShellQuote(half) +
                                                                   " -background none -extent 16x8-3-2 -depth 8 PNG32:{out}");
  const std::string faded = Fixture("psd-field-faded.png", "convert " + ShellQuote(base) +
                                                               " -alpha set -channel A -fx 171/255 +channel -depth 8 PNG32:{out}");
  const std::string one = Fixture("psd-field-one.psd", "convert " + ShellQuote(merged1) + " \\( " + ShellQuote(half) +
                                                           " -repage +3+2 \\) PSD:{out}");
  const std::string opacity = Fixture("psd-field-opacity.psd", "convert " + ShellQuote(faded) + " \\( " + ShellQuote(base) +
                                                                   " -alpha set \\) PSD:{out}");
  // The merged transparency of a layer at opacity 171 need not be 171 (fill opacity, effects):
  // a file whose merged transparency is 115 keeps 115.
  const std::string shaded = Fixture("psd-field-shaded.png", "convert " + ShellQuote(base) +
                                                                 " -alpha set -channel A -fx 115/255 +channel -depth 8 PNG32:{out}");
  const std::string opacityShaded = Fixture("psd-field-opacity-shaded.psd", "convert " + ShellQuote(shaded) + " \\( " +
                                                                                ShellQuote(base) + " -alpha set \\) PSD:{out}");
  auto tool = [](const std::string& File) { return "convert " + ShellQuote(File) + "[0] -depth 8 PAM:-"; };
  struct TRow {
    std::string Name, Peer, Ops, Expected;
    Integer Tolerance = 0;
  };
  const TRow rows[] = {
      // The merged planes are a white placeholder: the layer makes the picture.
      {"not-real-one-layer-loaded", one, "notreal", tool(merged1)},
      // One opaque layer at opacity 171: the file's merged transparency (171) is the picture's,
      // its colours taken back from the white they are stored blended over (to the rounding of
      // the blend); without one, the layer's opacity or fill opacity makes the same.
      {"one-layer-merged-transparency-matted", opacity, "opacity=0:171 matte", tool(faded), 1},
      {"one-layer-merged-transparency-115-matted", opacityShaded, "opacity=0:171 matte", tool(shaded), 2},
      {"one-layer-opacity", opacity, "opacity=0:171 count=1", tool(faded)},
      {"one-layer-fill-opacity", opacity, "fill=0:171 count=1", tool(faded)},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    const std::string file = Fixture("psd-field-" + row.Name + ".psd", field + ShellQuote(row.Peer) + " {out} " + row.Ops);
    TRecordedIO io;
    TFileStream stream(W(file), fmOpenRead);
    io.IO.LoadFromStream(&stream);
    ASSERT_FALSE(io.IO.Aborting) << io.IO.FailureReason();
    TIEBitmap& b = *io.IO.IEBitmap();
    const TPam pam = PamFromCommand(row.Expected);
    ASSERT_EQ(b.GetWidth(), pam.Width);
    ASSERT_EQ(b.GetHeight(), pam.Height);
    Integer worst = 0;
    for (Integer y = 0; y < pam.Height; ++y)
      for (Integer x = 0; x < pam.Width; ++x) {
        const Integer want = pam.Depth == 4 ? pam.At8(x, y, 3) : 255;
        worst = std::max(worst, std::abs((b.HasAlphaChannel() ? b.GetAlphaValue(x, y) : 255) - want));
        if (want == 0) continue;  // no colour where the picture is wholly transparent
        const TRGB c = b.GetPixelAsRGB(x, y);
        worst = std::max({worst, std::abs(c.r - pam.At8(x, y, 0)), std::abs(c.g - pam.At8(x, y, 1)),
                          std::abs(c.b - pam.At8(x, y, 2))});
      }
    EXPECT_LE(worst, row.Tolerance);
  }
}

}  // namespace
