// The handlers of the option table that write several settings, forward to other options, or act
// on the task's global state; and the preset text and preset files.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "media/binding/entry_points.h"
#include "media/binding/error_text.h"
#include "media/binding/ffmpeg_exception.h"
#include "media/binding/media_text.h"
#include "media/binding/on_unwind.h"
#include "media/engine/custom_ffmpeg_opt.h"
#include "platform/rtl/numerics.h"

namespace {

// The option table hands handlers an untyped pointer, and the cast below can't check it. A caller
// must pass a TOptionsContext; null stops at the assertion.
TOptionsContext* Ctx(void* Context) {
  EngineAssert(Context != nullptr, "A per-file option needs an options context");
  return static_cast<TOptionsContext*>(Context);
}

// Stores the failure text where the task's error message picks it up in strict mode.
int OptionFailure(TObject* Sender, TLogLevel Level, const AnsiString& Text, int Code) {
  // The text is stored for warnings as well as errors, so a handler that returns 0, such as
  // OptIgnored, also replaces the last message.
  LastOptionMessage = Text;
  FFLogger()->Log(Sender, Level, Text);
  return Code;
}

// Lines of a text whose breaks are CR LF, CR or LF.
std::vector<AnsiString> SplitLines(const AnsiString& Text) {
  // "a\r\nb\n\nc" gives "a", "b", "" and "c": a blank line in the middle is kept as an empty
  // entry.
  std::vector<AnsiString> lines;
  AnsiString line;
  for (size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      // Skips the LF of a CR LF pair, which would otherwise count as a second break and add an
      // empty line.
      if (c == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  // The last line may lack a break. Text that ends in a break leaves nothing here, so no empty
  // line is added at the end.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

// The 0 lets parsing go on after the warning, whereas OptUnsupported returns an error for the same
// kind of message.
int TCustomFFmpegOpt::OptIgnored(void*, const AnsiString& Option, const AnsiString&) {
  return OptionFailure(this, llWarning, Format("options \"%s\" not supported, ignore", Option), 0);
}

int TCustomFFmpegOpt::OptUnsupported(void*, const AnsiString& Option, const AnsiString&) {
  return OptionFailure(this, llError, Format("options \"%s\" not supported", Option), AVERROR(EINVAL));
}

int TCustomFFmpegOpt::OptRemoved(void*, const AnsiString& Option, const AnsiString&) {
  return OptionFailure(this, llWarning,
                       Format("Option \"%s\" was removed. If you are looking for an option to preserve the quality "
                              "(which is not what -%s was for), use -qscale 0 or an equivalent quality factor option.",
                              Option, Option),
                       AVERROR(EINVAL));
}

int TCustomFFmpegOpt::OptSwitchNoOp(void*, const AnsiString&, const AnsiString&) { return 0; }

namespace {

// Seconds as a decimal number with "." whatever the locale, to whole microseconds as text.
bool SecondsToMicrosecondText(const AnsiString& Arg, AnsiString& Text, AnsiString& Error) {
  try {
    // StrToFloat reports bad text by throwing. The exception is turned into False and a message
    // here, so the time handlers can answer with an error code.
    const double seconds = StrToFloat(Arg);
    // "2.5" becomes "2500000". Rounding rather than truncating keeps a product that falls just
    // under a whole number from losing a microsecond.
    Text = IntToStr(Round(seconds * 1000000.0));
    return true;
  } catch (const EConvertError& e) {
    Error = e.Message;
    return false;
  }
}

}  // namespace

// Rewrites seconds as microseconds and hands them to the "ss_microsecond" option, so "1.5" is
// parsed as if "1500000" had been given there. Text that isn't a number ends here with EINVAL.
int TCustomFFmpegOpt::OptTimeStart(void* Context, const AnsiString&, const AnsiString& Arg) {
  AnsiString us, error;
  if (!SecondsToMicrosecondText(Arg, us, error)) return OptionFailure(this, llError, error, AVERROR(EINVAL));
  return OptAlias(Context, "ss_microsecond", us);
}

// The same conversion as for the start time, forwarded to "t_microsecond".
int TCustomFFmpegOpt::OptTimeLength(void* Context, const AnsiString&, const AnsiString& Arg) {
  AnsiString us, error;
  if (!SecondsToMicrosecondText(Arg, us, error)) return OptionFailure(this, llError, error, AVERROR(EINVAL));
  return OptAlias(Context, "t_microsecond", us);
}

// Runs Arg through the option table again under the name Target, so the forwarded option is
// handled by its own table entry. Handlers report success as 0, so a positive result from
// ParseOption is folded into 0 and errors pass through unchanged.
int TCustomFFmpegOpt::OptAlias(void* Context, const AnsiString& Target, const AnsiString& Arg) {
  const int ret = ParseOption(Context, Target, Arg.c_str(), FOptionTable);
  return ret < 0 ? ret : 0;
}

// Moves the first letter behind a colon as the stream specifier: "vcodec" becomes "codec:v" and
// "acodec" becomes "codec:a". Option needs at least one character, and the table must hold the
// resulting base name.
int TCustomFFmpegOpt::OptOld2New(void* Context, const AnsiString& Option, const AnsiString& Arg) {
  return OptAlias(Context, Format("%s:%s", Option.substr(1), Option.substr(0, 1)), Arg);
}

int TCustomFFmpegOpt::OptQscale(void* Context, const AnsiString& Option, const AnsiString& Arg) {
  if (Option == "qscale") {
    Log(llWarning, "Please use -q:a or -q:v, -qscale is ambiguous");
    return OptAlias(Context, "q:v", Arg);
  }
  // Drops the six letters of "qscale" and keeps the specifier, so "qscale:a" becomes "q:a". This
  // relies on the option name starting with "qscale".
  return OptAlias(Context, "q" + Option.substr(6), Arg);
}

int TCustomFFmpegOpt::OptBitrate(void* Context, const AnsiString& Option, const AnsiString& Arg) {
  // The whole option name, specifier included, becomes the dictionary key: "b:a" stays "b:a",
  // while a bare "b" is taken to mean video.
  AnsiString key = Option;
  if (Option == "b") {
    Log(llWarning, "Please use -b:a or -b:v, -b is ambiguous");
    key = "b:v";
  }
  // av_dict_set copies the key and value, so the local strings may go away afterwards. With flags
  // 0 a later value for the same key replaces the earlier one.
  ff::av_dict_set(&Ctx(Context)->Group->CodecOpts, key.c_str(), Arg.c_str(), 0);
  return 0;
}

int TCustomFFmpegOpt::OptProfile(void* Context, const AnsiString& Option, const AnsiString& Arg) {
  // Follows OptBitrate: a key with a specifier is stored as given, and the bare name falls back to
  // video.
  AnsiString key = Option;
  if (Option == "profile") {
    Log(llWarning, "Please use -profile:a or -profile:v, -profile is ambiguous");
    key = "profile:v";
  }
  ff::av_dict_set(&Ctx(Context)->Group->CodecOpts, key.c_str(), Arg.c_str(), 0);
  return 0;
}

int TCustomFFmpegOpt::OptVideoChannel(void* Context, const AnsiString&, const AnsiString& Arg) {
  Log(llWarning, "This option is deprecated, use -channel.");
  // Bypasses the option table: the value ends up in the file group's dictionaries under the new
  // name.
  return OptDefaultNew(Context, "channel", Arg);
}

int TCustomFFmpegOpt::OptVideoStandard(void* Context, const AnsiString&, const AnsiString& Arg) {
  Log(llWarning, "This option is deprecated, use -standard.");
  return OptDefaultNew(Context, "standard", Arg);
}

// Applies an option the table doesn't handle itself to one file's group. The parser's OptDefault
// writes into the parser's own fields, so these are swapped for empty ones, the option is parsed,
// and what it set is copied to the group. The return value is OptDefault's own.
int TCustomFFmpegOpt::OptDefaultNew(void* Context, const AnsiString& Option, const AnsiString& Arg) {
  TOptionsContext* o = Ctx(Context);
  TFFOptions& p = *OptionsParser;
  AVDictionary* ownCodec = p.CodecOpts;
  AVDictionary* ownFormat = p.FormatOpts;
  AVDictionary* ownSwr = p.SwrOpts;
  SwsContext* ownSws = p.SwsOpts;
  // Starting from empty dictionaries means the copies below carry over what this option set and
  // nothing the parser already held.
  p.CodecOpts = p.FormatOpts = p.SwrOpts = nullptr;
  // Scaler options are set on an object, so they go straight to the file group's (made here when
  // the group has none yet).
  p.SwsOpts = o->Group->SwsOpts;
  // However the option ends, refused or taken into the group below, the parser gets its own
  // settings back.
  TOnScopeExit restore([&] {
    // Frees the temporary dictionaries, not the parser's own, which were set aside above. This
    // runs on leaving the function, after the copies into the group have been made.
    ff::av_dict_free(&p.CodecOpts);
    ff::av_dict_free(&p.FormatOpts);
    ff::av_dict_free(&p.SwrOpts);
    p.CodecOpts = ownCodec;
    p.FormatOpts = ownFormat;
    p.SwrOpts = ownSwr;
    p.SwsOpts = ownSws;
  });
  const int ret = p.OptDefault(Option, Arg);
  // A group without a scaler context takes over the one OptDefault made, and with it the
  // ownership. The guard then overwrites the parser's pointer without freeing it, so the object
  // has one owner.
  if (!o->Group->SwsOpts) o->Group->SwsOpts = p.SwsOpts;
  // Flags 0 let the new option override an equal key already in the group; other keys in the group
  // stay.
  ff::av_dict_copy(&o->Group->CodecOpts, p.CodecOpts, 0);
  ff::av_dict_copy(&o->Group->FormatOpts, p.FormatOpts, 0);
  ff::av_dict_copy(&o->Group->SwrOpts, p.SwrOpts, 0);
  return ret;
}

int TCustomFFmpegOpt::OptTimecode(void* Context, const AnsiString&, const AnsiString& Arg) {
  // The timecode is kept twice: as global metadata ("timecode=" plus the argument) and, once that
  // is accepted, as the codec option gop_timecode.
  if (OptAlias(Context, "metadata:g", "timecode=" + Arg) >= 0)
    ff::av_dict_set(&Ctx(Context)->Group->CodecOpts, "gop_timecode", Arg.c_str(), 0);
  return 0;
}

int TCustomFFmpegOpt::OptChannelLayout(void* Context, const AnsiString& Option, const AnsiString& Arg) {
  AVChannelLayout layout{};
  // Only layouts with a channel mask have the number the codec and resampler layers take.
  if (ff::av_channel_layout_from_string(&layout, Arg.c_str()) < 0 || layout.order != AV_CHANNEL_ORDER_NATIVE ||
      layout.u.mask == 0) {
    // Also reached when parsing succeeded but the layout has no usable mask, so whatever the
    // layout holds must be released here too.
    ff::av_channel_layout_uninit(&layout);
    return OptionFailure(this, llError, Format("Unknown channel layout: %s", Arg), AVERROR(EINVAL));
  }
  // The mask and count must be read before the uninit below, which resets the layout.
  const uint64_t mask = layout.u.mask;
  const int channels = layout.nb_channels;
  ff::av_channel_layout_uninit(&layout);
  // The layout goes on as a decimal mask: "stereo" has mask 3, so the option is set to "3". If
  // that is refused, the channel count is left alone.
  int ret = OptDefaultNew(Context, Option, UIntToStr(mask));
  if (ret < 0) return ret;
  const size_t colon = Option.find(':');
  // Keeps the channel count in step with the layout, for the same streams: "channel_layout:a" with
  // "stereo" sets "ac:a" to 2, and without a specifier plain "ac" is set.
  return OptAlias(Context, "ac" + (colon == AnsiString::npos ? AnsiString() : Option.substr(colon)), IntToStr(channels));
}

int TCustomFFmpegOpt::OptRecordingTimestamp(void* Context, const AnsiString& Option, const AnsiString& Arg) {
  const int64_t us = ParseTime(Option, Arg, false);
  // The parsed time is in microseconds. It is rounded to whole seconds, since the text built below
  // has no fraction.
  const TDateTime local = UnixTimeToLocalDateTime(Round(static_cast<double>(us) / 1000000.0));
  // The text is local time, so the UTC offset is appended to keep the moment unambiguous.
  const AnsiString text = FormatDateTime("yyyy-mm-dd hh:nn:ss", local) + " " + UTCOffsetText();
  const int ret = OptAlias(Context, "metadata", "creation_time=" + text);
  LogFmt(llWarning, "%s is deprecated, set the \"creation_time\" metadata tag instead.", Option);
  return ret;
}

int TCustomFFmpegOpt::OptStreamId(void* Context, const AnsiString& Option, const AnsiString& Arg) {
  TOptionsContext* o = Ctx(Context);
  const size_t colon = Arg.find(':');
  // Without a colon the whole argument becomes the index text and the value text stays empty. The
  // empty value then fails to parse, which leads to the syntax message.
  const AnsiString indexText = Arg.substr(0, colon);
  const AnsiString valueText = colon == AnsiString::npos ? AnsiString() : Arg.substr(colon + 1);
  Integer index = 0, value = 0;
  if (!TryStrToInt(indexText, index) || !TryStrToInt(valueText, value))
    return OptionFailure(this, llError,
                         Format("Invalid value \"%s\" for option \"%s\", required syntax is \"index:value\"", Arg, Option),
                         AVERROR(EINVAL));
  // Checked before the map grows: the index decides the array's size, so this also limits the map
  // to 1024 entries.
  if (index < 0 || index > 1023)
    return OptionFailure(this, llError,
                         Format("The value for \"%s\" was \"%s\" which is not within %d - %d", "streamid", indexText, 0, 1023),
                         AVERROR(EINVAL));
  if (value < 0)
    return OptionFailure(
        this, llError,
        Format("The value for \"%s\" was \"%s\" which is not within %d - %d", "streamid", valueText, 0, 2147483647),
        AVERROR(EINVAL));
  // Grows the map just far enough to hold the index: index 5 in an empty map asks for 6 entries. A
  // smaller index reuses the array, and a repeated one overwrites its value.
  if (index + 1 > o->NbStreamIdMap)
    o->StreamIdMap = static_cast<int*>(GrowArray(o->StreamIdMap, sizeof(int), o->NbStreamIdMap, index + 1));
  o->StreamIdMap[index] = value;
  return 0;
}

int TCustomFFmpegOpt::OptVsync(void*, const AnsiString&, const AnsiString& Arg) {
  static const struct {
    const char* Word;
    int Method;
  } words[] = {{"cfr", 1}, {"vfr", 2}, {"passthrough", 0}, {"drop", 255}};
  for (const auto& w : words) {
    // Words are compared without regard to case, so "CFR" selects method 1 like "cfr".
    if (SameText(Arg, w.Word)) {
      VideoSyncMethod = w.Method;
      return 0;
    }
  }
  // Every argument is judged on its own: a number after an earlier word still counts, and a text
  // that is neither a word nor a valid number is reported.
  Integer number = 0;
  // Besides the numbers behind the four words, -1 is accepted, which has no word. Other numbers,
  // such as 3, fall through to the error and leave VideoSyncMethod as it was.
  if (TryStrToInt(Arg, number) && (number == -1 || number == 0 || number == 1 || number == 2 || number == 255)) {
    VideoSyncMethod = number;
    return 0;
  }
  return OptionFailure(this, llError, Format("The value for \"%s\" was \"%s\" which is invalid", "vsync", Arg),
                       AVERROR(EINVAL));
}

// Expands a target such as "pal-dvd" into a set of ordinary options. The prefix gives the norm and
// is cut off, leaving "dvd" to choose the settings. Without a prefix the norm is taken from the
// input streams, so an input with a video stream of a known rate must already be open.
int TCustomFFmpegOpt::OptTarget(void* Context, const AnsiString&, const AnsiString& Arg) {
  TOptionsContext* o = Ctx(Context);
  enum { PAL, NTSC, FILM, UNKNOWN } norm = UNKNOWN;
  AnsiString name = Arg;
  if (name.rfind("pal-", 0) == 0) {
    norm = PAL;
    name.erase(0, 4);
  } else if (name.rfind("ntsc-", 0) == 0) {
    norm = NTSC;
    name.erase(0, 5);
  } else if (name.rfind("film-", 0) == 0) {
    norm = FILM;
    name.erase(0, 5);
  } else {
    for (TInputStream* ist : InputStreams) {
      if (ist->St->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
      // The stream's frame rate stands in for the codec time base the norm was once read from.
      AVRational rate = ist->St->r_frame_rate;
      // A stream with no valid r_frame_rate is judged by its average rate; if that is invalid too,
      // the next stream is tried.
      if (rate.num <= 0 || rate.den <= 0) rate = ist->St->avg_frame_rate;
      if (rate.num <= 0 || rate.den <= 0) continue;
      // Thousandths of a frame per second make the fractional rates comparable as integers:
      // 30000/1001 gives 29970 and 24000/1001 gives 23976.
      const int64_t fr = Round(static_cast<double>(rate.num) * 1000.0 / rate.den);
      // Another rate, say 30000, leaves the norm unknown and the search goes on. A rate of 23976
      // counts as NTSC here, so the film norm comes from the "film-" prefix alone.
      if (fr == 25000) norm = PAL;
      else if (fr == 29970 || fr == 23976) norm = NTSC;
      if (norm != UNKNOWN) {
        LogFmt(llInfo, "Assuming %s for target.", norm == PAL ? "PAL" : "NTSC");
        break;
      }
    }
    if (norm == UNKNOWN)
      RaiseError(
          "Could not determine norm (PAL/NTSC/NTSC-Film) for target.\r\nPlease prefix target with \"pal-\", "
          "\"ntsc-\" or \"film-\",\r\nor set a framerate with \"-r xxx\".");
  }
  const char* rate = norm == PAL ? "25" : norm == NTSC ? "30000/1001" : "24000/1001";
  // Film shares the NTSC picture sizes and GOP length and differs in rate: "film-dvd" gives
  // 720x480 at 24000/1001.
  const bool pal = norm == PAL;
  // Settings take two routes: opt goes through the option table as if the user had given the
  // option, while codec and format write straight into the file group's dictionaries, replacing
  // earlier values for the same keys.
  auto opt = [&](const AnsiString& n, const AnsiString& v) { return OptAlias(Context, n, v); };
  auto codec = [&](const char* k, const char* v) { ff::av_dict_set(&o->Group->CodecOpts, k, v, 0); };
  auto format = [&](const char* k, const char* v) { ff::av_dict_set(&o->Group->FormatOpts, k, v, 0); };
  if (name == "vcd") {
    opt("vcodec", "mpeg1video");
    opt("acodec", "mp2");
    opt("f", "vcd");
    opt("s", pal ? "352x288" : "352x240");
    opt("r", rate);
    codec("g", pal ? "15" : "18");
    // Target, maximum and minimum are equal, which asks for a constant video bitrate; the svcd and
    // dvd branches set a minimum of 0 instead.
    codec("b:v", "1150000");
    codec("maxrate", "1150000");
    codec("minrate", "1150000");
    codec("bufsize", "327680");
    codec("b:a", "224000");
    opt("ar", "44100");
    opt("ac", "2");
    format("packetsize", "2324");
    format("muxrate", "1411200");
    o->MuxPreload = 0.44f;
  } else if (name == "svcd") {
    opt("vcodec", "mpeg2video");
    opt("acodec", "mp2");
    opt("f", "svcd");
    opt("s", pal ? "480x576" : "480x480");
    opt("r", rate);
    opt("pix_fmt", "yuv420p");
    codec("g", pal ? "15" : "18");
    codec("b:v", "2040000");
    codec("maxrate", "2516000");
    codec("minrate", "0");
    codec("bufsize", "1835008");
    codec("scan_offset", "1");
    codec("b:a", "224000");
    opt("ar", "44100");
    format("packetsize", "2324");
  } else if (name == "dvd") {
    opt("vcodec", "mpeg2video");
    opt("acodec", "ac3");
    opt("f", "dvd");
    opt("s", pal ? "720x576" : "720x480");
    opt("r", rate);
    opt("pix_fmt", "yuv420p");
    codec("g", pal ? "15" : "18");
    codec("b:v", "6000000");
    codec("maxrate", "9000000");
    codec("minrate", "0");
    codec("bufsize", "1835008");
    codec("b:a", "448000");
    opt("ar", "48000");
    format("packetsize", "2048");
    format("muxrate", "10080000");
  } else if (name.rfind("dv", 0) == 0) {
    // Takes names that begin with "dv", so the test for "dvd" has to come before this one.
    opt("f", "dv");
    opt("s", pal ? "720x576" : "720x480");
    // "dv50" uses yuv422p under either norm. Otherwise "pal-dv" gets yuv420p and "ntsc-dv" gets
    // yuv411p.
    opt("pix_fmt", name == "dv50" ? "yuv422p" : pal ? "yuv420p" : "yuv411p");
    opt("r", rate);
    opt("ar", "48000");
    opt("ac", "2");
  } else {
    // The name has already lost its prefix, so "pal-foo" is reported as "foo". No setting has been
    // changed at this point.
    return OptionFailure(this, llError, Format("Unknown target: %s", name), AVERROR(EINVAL));
  }
  return 0;
}

int TCustomFFmpegOpt::OptMaxAlloc(void*, const AnsiString&, const AnsiString& Arg) {
  char* tail = nullptr;
  // strtoull sets errno on overflow but doesn't clear it on success, so an old ERANGE would make a
  // valid number look too large.
  errno = 0;
  const unsigned long long value = std::strtoull(Arg.c_str(), &tail, 10);
  // strtoull alone would accept leading blanks and a sign, and would turn "-1" into a huge limit.
  // Requiring digits refuses these, and the empty string as well.
  const bool digitsOnly = !Arg.empty() && Arg.find_first_not_of("0123456789") == AnsiString::npos;
  if (!digitsOnly || *tail || errno == ERANGE || value > SIZE_MAX)
    return OptionFailure(this, llFatal, Format("Invalid max_alloc \"%s\".", Arg), AVERROR(EINVAL));
  ff::av_max_alloc(static_cast<size_t>(value));
  return 0;
}

int TCustomFFmpegOpt::OptCpuflags(void*, const AnsiString&, const AnsiString& Arg) {
  // av_parse_cpu_caps updates the value it is given, so it starts from the flags now in force.
  unsigned flags = static_cast<unsigned>(ff::av_get_cpu_flags());
  const int ret = ff::av_parse_cpu_caps(&flags, Arg.c_str());
  if (ret < 0) return OptionFailure(this, llFatal, ErrorText(Format("Failed to parse cpu flags \"%s\"", Arg), ret), ret);
  // The forced flags hold for the whole process, not just for this task, and are set only once the
  // text has parsed.
  ff::av_force_cpu_flags(static_cast<int>(flags));
  return 0;
}

int TCustomFFmpegOpt::OptProgress(void*, const AnsiString&, const AnsiString& Arg) {
  const AnsiString url = Arg == "-" ? AnsiString("pipe:") : Arg;
  AVIOContext* avio = nullptr;
  // Stamped before the open, since avio_open2 already runs with WriteInterrupt as its interrupt
  // callback.
  WriteStartTime = ff::av_gettime();
  const int ret = ff::avio_open2(&avio, url.c_str(), AVIO_FLAG_WRITE, &WriteInterrupt, nullptr);
  if (ret < 0)
    return OptionFailure(this, llError, Format("Failed to open progress URL \"%s\": %s", url, ErrorText(ret)), ret);
  // The earlier progress output is closed only after the new one has opened, so a failed open
  // leaves it in use.
  if (ProgressAvio) ff::avio_closep(&ProgressAvio);
  ProgressAvio = avio;
  return 0;
}

int TCustomFFmpegOpt::OptVstats(void* Context, const AnsiString& Option, const AnsiString&) {
  // The name carries the time of day: at 14:25:03 it is "vstats_142503.log". Two calls within one
  // second get the same name.
  return OptVstatsFile(Context, Option, Format("vstats_%s.log", FormatDateTime("hhnnss", Now())));
}

int TCustomFFmpegOpt::OptVstatsFile(void*, const AnsiString&, const AnsiString& Arg) {
  VstatsFilename = Arg;
  return 0;
}

int TCustomFFmpegOpt::OptDeinterlace(void*, const AnsiString& Option, const AnsiString&) {
  LogFmt(llWarning, "-%s is deprecated, use -filter:v yadif instead", Option);
  DoDeinterlace = 1;
  return 0;
}

// ---- presets

int TCustomFFmpegOpt::ApplyPresetLine(TOptionsContext& Context, const AnsiString& RawLine,
                                      const AnsiString& SyntaxPrefix, const AnsiString& OptionPrefix) {
  // A preset line is "key=value"; blank lines and lines starting with "#" count as success. The
  // two prefixes merely label the messages. A negative result is returned in strict mode alone;
  // otherwise errors are logged and the caller moves on to the next line.
  const AnsiString line = Trim(RawLine);
  if (line.empty() || line[0] == '#') return 0;
  // Splits at the first "=", so a value may contain more of them: "x264opts=keyint=50" gives the
  // key "x264opts" and the value "keyint=50". Blanks around the "=" are not trimmed.
  const size_t eq = line.find('=');
  const AnsiString key = line.substr(0, eq);
  const AnsiString value = eq == AnsiString::npos ? AnsiString() : line.substr(eq + 1);
  if (key.empty() || value.empty()) {
    const AnsiString text = Format("%sInvalid syntax: \"%s\"", SyntaxPrefix, line);
    Log(llError, text);
    if (StrictOptions) {
      LastOptionMessage = text;
      return AVERROR(EINVAL);
    }
  }
  Log(llDebug, Format("Applying preset %s with argument %s.\n", key, value));
  // Cleared so that a message found after the call comes from this line's option and not from an
  // earlier one.
  LastOptionMessage.clear();
  int ret;
  // The lower-case copy serves the four codec names, so "VCodec" works too. Other keys are passed
  // on as written.
  const AnsiString lower = LowerCase(key);
  if (lower == "acodec") ret = OptAlias(&Context, "codec:a", value);
  else if (lower == "vcodec") ret = OptAlias(&Context, "codec:v", value);
  else if (lower == "scodec") ret = OptAlias(&Context, "codec:s", value);
  else if (lower == "dcodec") ret = OptAlias(&Context, "codec:d", value);
  else ret = OptDefaultNew(&Context, key, value);
  if (ret < 0) {
    const AnsiString text =
        Format("%sInvalid option or argument: \"%s\", parsed as \"%s\" = \"%s\"", OptionPrefix, line, key, value);
    Log(llError, text);
    if (StrictOptions) {
      // Puts the handler's own reason first and the preset line it came from below it.
      LastOptionMessage = LastOptionMessage.empty() ? text : LastOptionMessage + "\r\n" + text;
      return ret;
    }
  }
  return 0;
}

int TCustomFFmpegOpt::ParsePresets(TOptionsContext& Context, const AnsiString& Presets, const AnsiString& WhatFor) {
  if (Presets.empty()) return 0;
  AnsiString text = Trim(Presets);
  AnsiString crlf;
  // This CR LF form is for the log; the options are read from text itself.
  for (const AnsiString& l : SplitLines(text)) crlf += (crlf.empty() ? "" : "\r\n") + l;
  LogFmt(llInfo, "ParsePresets for %s:%s%s", WhatFor, "\r\n", crlf);
  // Lets a one-line text hold several settings: "b:v=1M<CRLF>g=50" is applied as two lines. The
  // log entry above still shows the marker.
  text = StringReplace(text, "<CRLF>", "\n", rfReplaceAll);
  for (const AnsiString& line : SplitLines(text)) {
    const int ret = ApplyPresetLine(Context, line, "", "");
    // Stops at the first error; settings from earlier lines stay applied.
    if (ret < 0) return ret;
  }
  return 0;
}

int TCustomFFmpegOpt::OptPreset(void* Context, const AnsiString&, const AnsiString& Arg) {
  std::error_code ec;
  // With the error code argument a path that can't be examined yields false instead of an
  // exception, so it is reported as not found, as is a directory.
  if (Arg.empty() || !std::filesystem::is_regular_file(std::filesystem::path(Arg), ec))
    return OptionFailure(this, llError, Format("Preset file \"%s\" not found", Arg), AVERROR(EINVAL));
  // Binary mode leaves the line breaks as they are in the file; SplitLines handles all three
  // kinds.
  std::ifstream in(Arg, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  LogFmt(llInfo, "Parse preset file: %s", Arg);
  const AnsiString fileName = std::filesystem::path(Arg).filename().string();
  for (const AnsiString& line : SplitLines(content.str())) {
    // Syntax messages name the full path, option messages just the file name. Unlike in
    // ParsePresets, a "<CRLF>" marker has no special meaning in a file.
    const int ret = ApplyPresetLine(*Ctx(Context), line, Arg + ": ", fileName + ": ");
    if (ret < 0) return ret;
  }
  return 0;
}
