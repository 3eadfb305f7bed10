/*
 * Feeds option strings to ParseOptions and checks where each value lands: settings of one file in
 * the TOptionsContext, program-wide ones in the model, codec options in the CodecOpts dictionary
 * of the context's group. Refused strings are checked by result code and by the first line of
 * their message. Preset text and preset files go through the same call, and the tests fix how they
 * rank against the option string. The closing fuzz cases go on through OpenInput and OpenOutput
 * and look at the opened muxer and encoder instead.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "media/binding/error_text.h"
#include "tests/media/engine/engine_test_model.h"

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// The last entry of a per-stream list, as "specifier=value" for text values.
AnsiString LastText(const TSpecifierList& l) {
  // Keeps an empty list from being read at index -1. The value is read as Str, so pass only lists
  // that hold text: QScale keeps its values in Dbl and MaxFrames in I64.
  if (!l.Count) return "<none>";
  return AnsiString(l.Items[l.Count - 1].Specifier) + "=" + l.Items[l.Count - 1].U.Str;
}

// With flags of 0 the whole key must match, apart from upper and lower case, so asking for "b"
// does not find "b:v". A missing key gives a marker text that a test can compare.
AnsiString Dict(AVDictionary* d, const char* key) {
  const AVDictionaryEntry* e = ff::av_dict_get(d, key, nullptr, 0);
  return e ? e->value : "<none>";
}

class OptionSyntax : public ::testing::Test {
 protected:
  void SetUp() override { LoadFFmpegForTest(); }
};

// Check gets both the model and the context because options differ in which of the two they write
// to.
struct TParseCase {
  const char* Options;
  std::function<void(const TTestOptionModel&, const TOptionsContext&)> Check;
};

// Every option shape the frame, audio and clip runs write.
TEST_F(OptionSyntax, ApplicationOptionStringsReachTheirValues) {
  // Times are held in microseconds: the clock form 00:00:10.000 becomes 10000000 and the plain
  // seconds 12.5 become 12500000. Frame rates and aspect ratios stay text at this stage, so
  // 0.333333333333333 must come back digit for digit.
  const TParseCase cases[] = {
      {" -ss 00:00:10.000", [](auto&, auto& c) { EXPECT_EQ(c.StartTime, 10000000); }},
      {" -ss 12.5", [](auto&, auto& c) { EXPECT_EQ(c.StartTime, 12500000); }},
      {" -f mpeg -ss 1", [](auto&, auto& c) { EXPECT_STREQ(c.Format, "mpeg"); }},
      {" -y", [](auto& m, auto&) { EXPECT_EQ(m.FileOverwrite, 1); }},
      {" -q:v 0", [](auto&, auto& c) {
         ASSERT_EQ(c.QScale.Count, 1);
         EXPECT_STREQ(c.QScale.Items[0].Specifier, "v");
         // A quality of 0 is a real entry. The Count of 1 is what tells it from no quality given.
         EXPECT_EQ(c.QScale.Items[0].U.Dbl, 0.0);
       }},
      {" -q:a 0", [](auto&, auto& c) {
         ASSERT_EQ(c.QScale.Count, 1);
         EXPECT_STREQ(c.QScale.Items[0].Specifier, "a");
       }},
      {" -f image2", [](auto&, auto& c) { EXPECT_STREQ(c.Format, "image2"); }},
      {" -t 00:00:02.500", [](auto&, auto& c) { EXPECT_EQ(c.RecordingTime, 2500000); }},
      {" -r 0.333333333333333", [](auto&, auto& c) { EXPECT_EQ(LastText(c.FrameRates), "=0.333333333333333"); }},
      {" -r 25", [](auto&, auto& c) { EXPECT_EQ(LastText(c.FrameRates), "=25"); }},
      {" -vsync vfr", [](auto& m, auto&) { EXPECT_EQ(m.VideoSyncMethod, 2); }},
      {" -vframes 1", [](auto&, auto& c) {
         // -vframes carries its stream type in its name, so the entry gets the specifier v
         // although no colon was written.
         ASSERT_EQ(c.MaxFrames.Count, 1);
         EXPECT_STREQ(c.MaxFrames.Items[0].Specifier, "v");
         EXPECT_EQ(c.MaxFrames.Items[0].U.I64, 1);
       }},
      {" -aspect 642:480", [](auto&, auto& c) { EXPECT_EQ(LastText(c.FrameAspectRatios), "=642:480"); }},
      {" -c:v libx264 -c:a libmp3lame", [](auto&, auto& c) {
         // A repeated per-stream option appends and does not replace, so both codecs stay, in the
         // order written.
         ASSERT_EQ(c.CodecNames.Count, 2);
         EXPECT_EQ(AnsiString(c.CodecNames.Items[0].Specifier) + c.CodecNames.Items[0].U.Str, "vlibx264");
         EXPECT_EQ(AnsiString(c.CodecNames.Items[1].Specifier) + c.CodecNames.Items[1].U.Str, "alibmp3lame");
       }},
      {" -b:v 1500000", [](auto&, auto& c) { EXPECT_EQ(Dict(c.Group->CodecOpts, "b:v"), "1500000"); }},
      {" -ar 8000 -ac 1", [](auto&, auto& c) {
         ASSERT_EQ(c.AudioSampleRate.Count, 1);
         EXPECT_EQ(c.AudioSampleRate.Items[0].U.I, 8000);
         ASSERT_EQ(c.AudioChannels.Count, 1);
         EXPECT_EQ(c.AudioChannels.Items[0].U.I, 1);
       }},
      {" -vn", [](auto&, auto& c) { EXPECT_EQ(c.VideoDisable, 1); }},
      {" -vf select=not(mod(n\\,50)),tile=3x2",
       [](auto&, auto& c) { EXPECT_EQ(LastText(c.Filters), "v=select=not(mod(n\\,50)),tile=3x2"); }},
      {" -af volume=1.5,atempo=2", [](auto&, auto& c) { EXPECT_EQ(LastText(c.Filters), "a=volume=1.5,atempo=2"); }},
      // The frame run's whole string for "every 50 frames".
      {" -y -q:v 0 -f image2 -t 00:00:20.000 -vsync vfr -vf select=not(mod(n\\,50))",
       [](auto& m, auto& c) {
         EXPECT_EQ(m.FileOverwrite, 1);
         EXPECT_STREQ(c.Format, "image2");
         EXPECT_EQ(c.RecordingTime, 20000000);
         EXPECT_EQ(m.VideoSyncMethod, 2);
         // The two backslashes in the source are one in the string. The parser must leave it in
         // place, because filter syntax needs it to keep the comma inside mod() from ending the
         // filter.
         EXPECT_EQ(LastText(c.Filters), "v=select=not(mod(n\\,50))");
       }},
      // The clip run's order: -y, -t, codecs, quality, aspect, -vf, -af.
      {" -y -t 5 -c:v mpeg4 -r 29.97 -ac 2 -q:v 0 -q:a 0 -aspect 644:364 -vf hflip,setpts=0.5*PTS,scale=644:364 "
       "-af volume=2",
       [](auto&, auto& c) {
         EXPECT_EQ(c.RecordingTime, 5000000);
         // -q:v and -q:a share one list, as do -vf and -af, so each list ends with two entries
         // told apart by their specifiers.
         EXPECT_EQ(c.QScale.Count, 2);
         EXPECT_EQ(c.Filters.Count, 2);
         EXPECT_EQ(LastText(c.FrameRates), "=29.97");
       }},
  };
  for (const TParseCase& tc : cases) {
    SCOPED_TRACE(tc.Options);
    // Each case needs a fresh model and context: lists append and switches stay set, so a shared
    // pair would break the counts. The model is declared first and therefore outlives the context
    // built on it.
    TTestOptionModel model;
    TScopedContext ctx(model);
    // The last argument is preset text, empty here.
    ASSERT_EQ(model.ParseOptions(ctx.C, tc.Options, "output file", ""), 0) << model.LastErrorMessage;
    // A failed ASSERT inside a Check returns from that lambda only, so the remaining cases still
    // run.
    tc.Check(model, ctx.C);
  }
}

TEST_F(OptionSyntax, StartTimeFormsAgree) {
  // All four forms mean ten seconds. -ss_microsecond takes the stored unit directly, the others
  // take seconds, and the TimeStart name is accepted in either case.
  for (const char* options : {"-ss 10", "-ss_microsecond 10000000", "-TimeStart 10", "-timestart 10.0"}) {
    SCOPED_TRACE(options);
    TTestOptionModel model;
    TScopedContext ctx(model);
    ASSERT_EQ(model.ParseOptions(ctx.C, options, "input file", ""), 0) << model.LastErrorMessage;
    EXPECT_EQ(ctx.C.StartTime, 10000000);
  }
  TTestOptionModel model;
  TScopedContext ctx(model);
  // The forms share one field: -ss 3 stores 3000000 and -ss_microsecond 4 then replaces it with 4.
  ASSERT_EQ(model.ParseOptions(ctx.C, "-TimeLength 2.5 -ss 3 -ss_microsecond 4", "input file", ""), 0);
  EXPECT_EQ(ctx.C.RecordingTime, 2500000);
  EXPECT_EQ(ctx.C.StartTime, 4) << "the last of the forms wins";
}

TEST_F(OptionSyntax, DecimalCommaInTimeStartFails) {
  TTestOptionModel model;
  TScopedContext ctx(model);
  // The value is refused as a whole; it must not be cut to 10 at the comma.
  EXPECT_EQ(model.ParseOptions(ctx.C, "-TimeStart 10,5", "input file", ""), AVERROR(EINVAL));
  EXPECT_THAT(model.LastErrorMessage, StartsWith("'10,5' is not a valid floating point value\r\n"));
}

// An empty FirstLine means that the first line must be the ErrorText of the result code, as for
// -frobnicate.
struct TTextCase {
  const char* Options;
  int Result;
  const char* FirstLine;  // of LastErrorMessage, or of LastOptionMessage when the parse succeeds
};

TEST_F(OptionSyntax, RefusedRemovedIgnoredAndBadValuesGiveTheirTexts) {
  // The texts show which part of a value was judged. In -streamid 1024:1 it is the index, in 1:-5
  // the value, each with its own range. For pal-xvcd the norm in front is split off, so only xvcd
  // is named. --help loses one dash and is reported as "-help". A valid -vsync does not excuse a
  // bad one after it.
  const TTextCase cases[] = {
      {"-benchmark", AVERROR(EINVAL), "options \"benchmark\" not supported"},
      {"-report", AVERROR(EINVAL), "options \"report\" not supported"},
      {"-sameq", AVERROR(EINVAL),
       "Option \"sameq\" was removed. If you are looking for an option to preserve the quality (which is not what "
       "-sameq was for), use -qscale 0 or an equivalent quality factor option."},
      {"-help", 0, "options \"help\" not supported, ignore"},
      {"--help", 0, "options \"-help\" not supported, ignore"},
      {"-vsync 7", AVERROR(EINVAL), "The value for \"vsync\" was \"7\" which is invalid"},
      {"-vsync vfr -vsync sometimes", AVERROR(EINVAL), "The value for \"vsync\" was \"sometimes\" which is invalid"},
      {"-streamid 1024:1", AVERROR(EINVAL), "The value for \"streamid\" was \"1024\" which is not within 0 - 1023"},
      {"-streamid 1:-5", AVERROR(EINVAL), "The value for \"streamid\" was \"-5\" which is not within 0 - 2147483647"},
      {"-streamid 7", AVERROR(EINVAL), "Invalid value \"7\" for option \"streamid\", required syntax is \"index:value\""},
      {"-channel_layout nonsense", AVERROR(EINVAL), "Unknown channel layout: nonsense"},
      {"-target pal-xvcd", AVERROR(EINVAL), "Unknown target: xvcd"},
      {"-max_alloc 12x", AVERROR(EINVAL), "Invalid max_alloc \"12x\"."},
      {"-fpre /nonexistent/preset.ffpreset", AVERROR(EINVAL), "Preset file \"/nonexistent/preset.ffpreset\" not found"},
      {"-frobnicate 1", AVERROR_OPTION_NOT_FOUND, ""},
      {"stray", AVERROR(EINVAL), "Failed to parse options on stray"},
  };
  for (const TTextCase& tc : cases) {
    SCOPED_TRACE(tc.Options);
    TTestOptionModel model;
    TScopedContext ctx(model);
    const int ret = model.ParseOptions(ctx.C, tc.Options, "output file", "");
    EXPECT_EQ(ret, tc.Result);
    // An ignored option returns 0 and leaves its note in LastOptionMessage, while a refused one
    // writes to the model's LastErrorMessage.
    const AnsiString text = ret < 0 ? model.LastErrorMessage : LastOptionMessage;
    if (ret < 0) {
      // A failure also carries the text of its code somewhere in the message, whatever its first
      // line says.
      EXPECT_THAT(text, HasSubstr(ErrorText(ret)));
    }
    EXPECT_EQ(text.substr(0, text.find("\r\n")), AnsiString(tc.FirstLine).empty() ? ErrorText(ret) : tc.FirstLine);
  }
}

TEST_F(OptionSyntax, NonStrictParsingOnlyLogs) {
  TTestOptionModel model;
  model.StrictOptions = false;
  TScopedContext ctx(model);
  // -y stands after the unknown option and its argument, so FileOverwrite being set proves that
  // parsing went on past both.
  EXPECT_EQ(model.ParseOptions(ctx.C, "-frobnicate 1 -y", "output file", ""), 0);
  EXPECT_EQ(model.FileOverwrite, 1);
}

TEST_F(OptionSyntax, GlobalSwitchesAndNegations) {
  TTestOptionModel model;
  TScopedContext ctx(model);
  // A leading "no" turns a switch off, and the later mention wins: -copyts followed by -nocopyts
  // ends at 0.
  ASSERT_EQ(model.ParseOptions(ctx.C,
                               "-copyts -nocopyts -shortest -noshortest -stats -AudioInputHook -Join -vhook mod.so "
                               "-VideoHookBitsPixel 24 -vsync vfr -vsync 0 -vol 512",
                               "output file", ""),
            0)
      << model.LastErrorMessage;
  EXPECT_EQ(model.CopyTs, 0);
  EXPECT_EQ(ctx.C.Shortest, 0);
  EXPECT_EQ(model.PrintStats, 1);
  // The string does not mention this switch, so it shows that its neighbours left it alone.
  EXPECT_EQ(model.DebugTs, 0);
  EXPECT_EQ(model.VHook, "mod.so");
  // The number is kept as text here, unlike the volume below.
  EXPECT_EQ(model.HookBits, "24");
  EXPECT_EQ(model.VideoSyncMethod, 0) << "a number after a word still counts";
  EXPECT_EQ(model.AudioVolume, 512);
}

TEST_F(OptionSyntax, HandlersWriteCodecOptionsAndStreamIds) {
  TTestOptionModel model;
  TScopedContext ctx(model);
  ASSERT_EQ(model.ParseOptions(ctx.C, "-b 500k -b:a 128k -channel_layout stereo -streamid 2:100 -qscale 3 -vsync drop",
                               "output file", ""),
            0)
      << model.LastErrorMessage;
  // A plain -b is filed under the video key, which lets it stand beside -b:a. The values are
  // stored as written, so 500k is not expanded.
  EXPECT_EQ(Dict(ctx.C.Group->CodecOpts, "b:v"), "500k");
  EXPECT_EQ(Dict(ctx.C.Group->CodecOpts, "b:a"), "128k");
  // The mask of stereo is front left 1 plus front right 2, written as the text "3". The same
  // option also adds a channel count of 2 to AudioChannels.
  EXPECT_EQ(Dict(ctx.C.Group->CodecOpts, "channel_layout"), "3");
  ASSERT_EQ(ctx.C.AudioChannels.Count, 1);
  EXPECT_EQ(ctx.C.AudioChannels.Items[0].U.I, 2);
  // The map is an array indexed by stream number. Index 2 makes it three entries long, and a
  // stream that was not named reads 0.
  ASSERT_EQ(ctx.C.NbStreamIdMap, 3);
  EXPECT_EQ(ctx.C.StreamIdMap[0], 0);
  EXPECT_EQ(ctx.C.StreamIdMap[2], 100);
  // -qscale without a specifier counts as video.
  EXPECT_STREQ(ctx.C.QScale.Items[0].Specifier, "v");
  EXPECT_EQ(model.VideoSyncMethod, 255);
}

TEST_F(OptionSyntax, PresetTextAppliesBetweenGlobalAndFileOptions) {
  TTestOptionModel model;
  TScopedContext ctx(model);
  // The preset text mixes the written mark <CRLF> with real line ends, and both split lines. The
  // comment and the blank line are skipped, which leaves vcodec, b and g.
  ASSERT_EQ(model.ParseOptions(ctx.C, "-c:v libx264 -g 50", "output file",
                               "# a comment<CRLF>vcodec=mpeg4<CRLF>\r\n  \r\nb=1000000\ng=12"),
            0)
      << model.LastErrorMessage;
  // Lists and dictionaries rank the two sources differently. The codec list keeps both entries
  // with the string's libx264 last, and the last match is the one an output uses. The dictionary
  // has room for one g, and the preset's 12 remains instead of 50.
  ASSERT_EQ(ctx.C.CodecNames.Count, 2);
  EXPECT_STREQ(ctx.C.CodecNames.Items[0].U.Str, "mpeg4") << "presets come before the option string's own";
  EXPECT_STREQ(ctx.C.CodecNames.Items[1].U.Str, "libx264");
  EXPECT_EQ(Dict(ctx.C.Group->CodecOpts, "b"), "1000000");
  EXPECT_EQ(Dict(ctx.C.Group->CodecOpts, "g"), "12") << "a preset AVOption replaces the string's";

  TTestOptionModel strict;
  TScopedContext bad(strict);
  // The option string is empty, so the error can only come from the preset line without an equals
  // sign.
  EXPECT_EQ(strict.ParseOptions(bad.C, "", "output file", "vcodec=mpeg4<CRLF>novalue"), AVERROR(EINVAL));
  EXPECT_THAT(strict.LastErrorMessage, StartsWith("Invalid syntax: \"novalue\"\r\n"));
}

TEST_F(OptionSyntax, PresetFilesApplyTheirLines) {
  const std::string dir = testsupport::MakeTempDir("preset");
  const std::string good = dir + "/good.ffpreset";
  const std::string bad = dir + "/bad.ffpreset";
  // The doubled backslashes reach the shell's printf, which turns them into real line ends. The
  // first line ends in CR LF, so a CR left on the value would show up as a codec name other than
  // "mpeg4".
  testsupport::RunOk("printf 'vcodec=mpeg4\\r\\n# note\\nb=5000\\n' > " + testsupport::ShellQuote(good) +
                     " && printf 'frobnicate=1\\n' > " + testsupport::ShellQuote(bad));
  TTestOptionModel model;
  TScopedContext ctx(model);
  ASSERT_EQ(model.ParseOptions(ctx.C, AnsiString("-vpre ") + good, "output file", ""), 0) << model.LastErrorMessage;
  ASSERT_EQ(ctx.C.CodecNames.Count, 1);
  EXPECT_STREQ(ctx.C.CodecNames.Items[0].U.Str, "mpeg4");
  EXPECT_EQ(Dict(ctx.C.Group->CodecOpts, "b"), "5000");

  TTestOptionModel strict;
  TScopedContext ctx2(strict);
  // An unknown name inside a preset file keeps the same code as one in the option string. The
  // message names the file without its folder, then the line and how it was split.
  EXPECT_EQ(strict.ParseOptions(ctx2.C, AnsiString("-apre ") + bad, "output file", ""), AVERROR_OPTION_NOT_FOUND);
  EXPECT_THAT(strict.LastErrorMessage,
              StartsWith("bad.ffpreset: Invalid option or argument: \"frobnicate=1\", parsed as \"frobnicate\" = \"1\""));
  testsupport::RemoveTree(dir);
}

// With "autorotate", which turns a sideways stream's pictures upright unless negated.
TEST_F(OptionSyntax, OptionTableHoldsEveryEntry) {
  TTestOptionModel model;
  // Adding or removing an entry in the option table means changing this number too.
  EXPECT_EQ(model.OptionCount(), 150);
}

}  // namespace

namespace {

// Option strings a fuzzer found to misbehave, kept as they were found. Run under `make asan`
// (leak detection on) they also show the earlier value of a repeated option is freed.
struct TFuzzCase {
  // Check sees only the model, because these cases are judged by the opened output and not by the
  // parsed context.
  const char* Options;
  std::function<void(const TTestOptionModel&)> Check;
};

TEST_F(OptionSyntax, FuzzFoundOptionStringsAreHandledSafely) {
  // FF_QP2LAMBDA is 118, so -q:v 2 gives 236, while 1e12 times 118 is far above INT_MAX and must
  // stop there. The mux delay is scaled from seconds to microseconds and has the same ceiling.
  // Where -f is repeated, the last format is the one opened.
  const TFuzzCase cases[] = {
      {" -f mp4 -f matroska", [](auto& m) { EXPECT_STREQ(m.OutputFiles[0]->Ctx->oformat->name, "matroska"); }},
      {" -f mp4 -f mp4 -f matroska -f nut", [](auto& m) { EXPECT_STREQ(m.OutputFiles[0]->Ctx->oformat->name, "nut"); }},
      // Out of range of an int once multiplied: the quality saturates instead.
      {" -f matroska -c:v mpeg4 -q:v 1e12", [](auto& m) { EXPECT_EQ(m.OutputStreams[0]->EncCtx->global_quality, INT_MAX); }},
      {" -f matroska -c:v mpeg4 -q:v 1e300",
       [](auto& m) { EXPECT_EQ(m.OutputStreams[0]->EncCtx->global_quality, INT_MAX); }},
      {" -f matroska -c:v mpeg4 -q:v 2", [](auto& m) { EXPECT_EQ(m.OutputStreams[0]->EncCtx->global_quality, 2 * FF_QP2LAMBDA); }},
      {" -f matroska -c:v mpeg4 -muxdelay 1e30 -muxpreload 1e30",
       [](auto& m) { EXPECT_EQ(m.OutputFiles[0]->Ctx->max_delay, INT_MAX); }},
  };
  const std::string dir = testsupport::MakeTempDir("fuzz");
  for (const TFuzzCase& c : cases) {
    SCOPED_TRACE(c.Options);
    TTestOptionModel model;
    ASSERT_GE(OpenInput(model, SimpleClip()), 0) << model.LastErrorMessage;
    // All cases write the same file name, so -y is needed once an earlier case has left the file
    // there. The result is the index of the new output, hence the test for not negative.
    ASSERT_GE(OpenOutput(model, dir + "/out.bin", AnsiString(" -y") + c.Options), 0) << model.LastErrorMessage;
    // The checks read OutputStreams[0], so an empty list has to end the test before they run.
    ASSERT_FALSE(model.OutputStreams.empty());
    c.Check(model);
  }
  testsupport::RemoveTree(dir);
}

}  // namespace
