// The I/O component's JPEG and TIFF saves write the image's EXIF data as it stands when saved:
// a photo whose orientation, resolution and position were changed reads back changed with
// exiftool (one EXIF block, not the file's old one beside or instead of it), and an image that
// never had EXIF gets a block when the parameters ask for one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>

#include "imaging/core/ie_exif.h"
#include "imaging/formats/tiff/ie_exif_tiff_reader.h"
#include "imaging/formats/tiff/ie_tiff_writer.h"
#include "tests/imaging/io/io_test_util.h"

using namespace ietest;
using namespace iotest;
using testsupport::Fixture;
using testsupport::RunOk;
using testsupport::ShellQuote;

namespace {

struct TTempDir {
  std::string Path = testsupport::MakeTempDir("exifsave");
  ~TTempDir() { testsupport::RemoveTree(Path); }
  std::string operator/(const std::string& Name) const { return Path + "/" + Name; }
};

class ExifSaves : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureIOUnit();
    Saved = IEExifTiffCodec;
    // Both halves as the program's start-up installs them (other tests swap the codec).
    IERegisterExifTiffReader();
    IERegisterExifTiffWriter();
  }
  void TearDown() override { IEExifTiffCodec = Saved; }
  TIEExifTiffCodec Saved;
};

std::string Exif(const std::string& Path, const std::string& Tags) {
  return RunOk("exiftool -n -s -s -s -f " + Tags + " " + ShellQuote(Path));
}

TEST_F(ExifSaves, ChangedOrientationResolutionAndPositionReadBackChanged) {
  const std::string photo =
      Fixture("exifsave-photo.jpg", "convert " + ShellQuote(SourcePPM()) + " {out} && exiftool -q -q -overwrite_original "
                                    "-Make=Oldcam -Orientation#=3 -XResolution=72 -YResolution=72 -ResolutionUnit=inches "
                                    "-GPSLatitude=10 -GPSLatitudeRef=N -GPSLongitude=20 -GPSLongitudeRef=E {out}");
  TTempDir dir;
  TRecordedIO io;
  io.IO.LoadFromFile(W(photo));
  ASSERT_FALSE(io.IO.Aborting) << io.IO.FailureReason();
  TIOParamsVals* p = io.IO.IOParams();
  ASSERT_TRUE(p->ExifHasEXIFData);
  ASSERT_EQ(p->ExifMake, "Oldcam");
  p->SetExifOrientation(8);
  p->SetDpiX(240);
  p->SetDpiY(240);
  p->GpsLatitudeRef = "S";
  p->GpsLatitudeDegrees = 33;
  p->GpsLongitudeRef = "W";
  p->GpsLongitudeDegrees = 70;
  for (const char* name : {"changed.jpg", "changed.tif"}) {
    SCOPED_TRACE(name);
    const std::string out = dir / name;
    io.IO.SaveToFile(W(out));
    ASSERT_FALSE(io.IO.Aborting) << io.IO.FailureReason();
    EXPECT_EQ(Exif(out, "-Make -Orientation -XResolution -YResolution -GPSLatitude -GPSLongitude"),
              "Oldcam\n8\n240\n240\n-33\n-70\n");
    // One EXIF block: the old one was replaced, not kept beside the new one.
    EXPECT_EQ(RunOk("exiftool -a -s -s -s -Orientation " + ShellQuote(out)), "Rotate 270 CW\n");
  }
  EXPECT_EQ(Exif(dir / "changed.jpg", "-ExifImageWidth -ExifImageHeight"), "23\n13\n");
  const std::string valid = RunOk("exiftool -validate -warning -a " + ShellQuote(dir / "changed.jpg"));
  EXPECT_NE(valid.find("Validate                        : OK"), std::string::npos) << valid;
}

TEST_F(ExifSaves, AnImageWithoutExifGetsABlockWhenAskedFor) {
  TTempDir dir;
  TRecordedIO io;
  io.IO.LoadFromFile(W(SourcePPM()));
  ASSERT_FALSE(io.IO.Aborting) << io.IO.FailureReason();
  TIOParamsVals* p = io.IO.IOParams();
  p->ExifHasEXIFData = true;
  p->ExifMake = "Clavorne";
  p->ExifDateTime = "2026:12:11 06:00:00";
  // A position without a GPS version number is a position all the same.
  p->GpsLatitudeRef = "N";
  p->GpsLatitudeDegrees = 45;
  p->GpsLongitudeRef = "E";
  p->GpsLongitudeDegrees = 7;
  const std::string out = dir / "new.jpg";
  io.IO.SaveToFile(W(out));
  ASSERT_FALSE(io.IO.Aborting) << io.IO.FailureReason();
  EXPECT_EQ(Exif(out, "-Make -ModifyDate -Orientation"), "Clavorne\n2026:12:11 06:00:00\n1\n");
  // The picture has no profile of its own: its colours are sRGB. No camera setting the record
  // does not hold is claimed, and no altitude.
  EXPECT_EQ(Exif(out, "-GPSVersionID -GPSLatitude -GPSLongitude -GPSAltitude -GPSAltitudeRef -ColorSpace "
                      "-ExposureMode -WhiteBalance -DigitalZoomRatio -Contrast"),
            "2 2 0 0\n45\n7\n-\n-\n1\n-\n-\n-\n-\n");
}

// exiftool's reading of a file's metadata, one "[group] tag" key per value, without what
// belongs to the file rather than to its metadata (name, size, dates, byte order, decoder
// figures) and without where the thumbnail happens to lie.
std::map<std::string, std::string> Metadata(const std::string& Path) {
  std::map<std::string, std::string> tags;
  std::istringstream lines(RunOk("exiftool -a -G1 -s -n -e " + ShellQuote(Path)));
  for (std::string line; std::getline(lines, line);) {
    const size_t close = line.find(']'), colon = line.find(" : ");
    if (line.empty() || line[0] != '[' || close == std::string::npos || colon == std::string::npos) continue;
    const std::string group = line.substr(1, close - 1);
    std::string tag = line.substr(close + 1, colon - close - 1);
    tag.erase(0, tag.find_first_not_of(' '));
    tag.erase(tag.find_last_not_of(' ') + 1);
    if (group == "ExifTool" || group == "System" || group == "File") continue;
    if (tag == "ThumbnailOffset" || tag == "ThumbnailLength" || tag == "ThumbnailImage") continue;
    tags["[" + group + "] " + tag] = line.substr(colon + 3);
  }
  return tags;
}

// The keys whose values differ, and the keys only one side has.
std::string Differences(const std::map<std::string, std::string>& A, const std::map<std::string, std::string>& B) {
  std::string out;
  for (const auto& [key, value] : A) {
    const auto it = B.find(key);
    if (it == B.end()) out += key + ": " + value + " -> (none)\n";
    else if (it->second != value) out += key + ": " + value + " -> " + it->second + "\n";
  }
  for (const auto& [key, value] : B)
    if (!A.count(key)) out += key + ": (none) -> " + value + "\n";
  return out;
}

// A camera's photo, turned a quarter by its orientation tag, with a thumbnail stored unturned, a
// position without an altitude, and only two of the camera settings EXIF 2.2 added. Loaded and
// saved three times, with one field edited the first time: exiftool reads every other tag as
// the camera wrote it, no setting or altitude the camera never recorded, and the thumbnail
// stored as the camera stored it.
TEST_F(ExifSaves, ThreeLoadSaveCyclesChangeOnlyTheEditedField) {
  const std::string thumb = Fixture("exifsave-thumb.jpg",
                                    "convert -size 20x12 xc:white -fill black -draw 'rectangle 0,0 9,5' -fill red "
                                    "-draw 'rectangle 15,8 19,11' -quality 95 {out}");
  const std::string camera = Fixture(
      "exifsave-camera.jpg",
      "convert -size 64x48 gradient:red-blue {out} && exiftool -q -q -overwrite_original -Make=Clavcam "
      "'-Model=CX 100' -Orientation#=6 -XResolution=300 -YResolution=300 -ResolutionUnit=inches "
      "'-Software=Firmware 1.02' '-Artist=A. Person' '-Copyright=(c) 2024' '-ModifyDate=2024:05:06 07:08:09' "
      "'-DateTimeOriginal=2024:05:06 07:08:09' '-CreateDate=2024:05:06 07:08:09' -ExposureTime=1/125 -FNumber=5.6 "
      "-ExposureProgram#=2 -ISO=200 -ExifVersion=0231 -ShutterSpeedValue=1/125 -ApertureValue=5.6 "
      "-ExposureCompensation=-0.7 -MaxApertureValue=3.5 -MeteringMode#=5 -EXIF:Flash#=16 -FocalLength=35 "
      "-SubSecTimeOriginal=42 -ColorSpace#=1 -ExifImageWidth=64 -ExifImageHeight=48 -ExposureMode#=0 "
      "-WhiteBalance#=1 -GPSVersionID=2.3.0.0 -GPSLatitude=48.8 -GPSLatitudeRef=N -GPSLongitude=2.35 "
      "-GPSLongitudeRef=E '-ThumbnailImage<=" + thumb + "' {out}");
  const std::map<std::string, std::string> original = Metadata(camera);
  ASSERT_EQ(original.count("[IFD1] Compression"), 1u) << "the camera's file has no thumbnail";
  ASSERT_EQ(original.at("[ExifIFD] ExposureMode"), "0");
  ASSERT_EQ(original.count("[ExifIFD] SceneCaptureType"), 0u);
  TTempDir dir;
  std::string from = camera;
  for (Integer cycle = 1; cycle <= 3; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    TRecordedIO io;
    io.IO.LoadFromFile(W(from));
    ASSERT_FALSE(io.IO.Aborting) << io.IO.FailureReason();
    // The thumbnail is shown upright.
    ASSERT_EQ(io.IO.IOParams()->GetExifBitmap()->GetWidth(), 12);
    ASSERT_EQ(io.IO.IOParams()->GetExifBitmap()->GetHeight(), 20);
    if (cycle == 1) io.IO.IOParams()->ExifArtist = "B. Person";
    const std::string saved = dir / ("cycle" + std::to_string(cycle) + ".jpg");
    io.IO.SaveToFile(W(saved));
    ASSERT_FALSE(io.IO.Aborting) << io.IO.FailureReason();
    std::map<std::string, std::string> expected = original;
    expected["[IFD0] Artist"] = "B. Person";
    EXPECT_EQ(Differences(expected, Metadata(saved)), "");
    // The thumbnail is stored as the camera stored it: its black corner top left, its red one
    // bottom right. JPEG coding moves the pixels at those sharp edges a little each time; a
    // thumbnail turned over would be wrong by half the range on average.
    const std::string stored = dir / ("thumb" + std::to_string(cycle) + ".jpg");
    RunOk("exiftool -b -ThumbnailImage " + ShellQuote(saved) + " > " + ShellQuote(stored));
    const TPam want = PamFromCommand("convert " + ShellQuote(thumb) + " -depth 8 PPM:-");
    const TPam got = PamFromCommand("convert " + ShellQuote(stored) + " -depth 8 PPM:-");
    ASSERT_EQ(got.Width, want.Width);
    ASSERT_EQ(got.Height, want.Height);
    Int64 error = 0;
    for (Integer y = 0; y < got.Height; ++y)
      for (Integer x = 0; x < got.Width; ++x)
        for (Integer c = 0; c < 3; ++c) error += std::abs(got.At(x, y, c) - want.At(x, y, c));
    EXPECT_LT(error / (got.Width * got.Height * 3), 12);
    from = saved;
  }
}

}  // namespace
