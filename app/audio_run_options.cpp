#include "app/audio_run_options.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>

#include "app/run_filters.h"
#include "app/time_text.h"
#include "platform/rtl/files.h"
#include "platform/rtl/numerics.h"
#include "platform/rtl/sysutils.h"

const char* const AudioExtensionList =
    "*.WAV;*.MP3;*.WMA;*.AAC;*.AC3;*.FLAC;*.M4A;*.MKA;*.MP2;*.OGG;*.RA;*.AIF;*.AIFF;*.AIFC;*.AU;";

bool ExtensionInList(const AnsiString& FileName, const AnsiString& List) {
  const AnsiString ext = UpperCase(Trim(ExtractFileExt(FileName)));
  // Whole items only: ".M" must not match inside "*.MP3;".
  if (ext.size() < 2) return false;
  return List.find("*" + ext + ";") != AnsiString::npos;
}

void AppendSaveTypes(AnsiString& Filter, const AnsiString& List, const AnsiString& SkipExt) {
  const AnsiString skip = UpperCase(Trim(SkipExt));
  size_t from = 0;
  while (from < List.size()) {
    size_t end = List.find(';', from);
    if (end == AnsiString::npos) end = List.size();
    // Each item is "*.EXT": the extension starts at its third character.
    if (end > from + 2) {
      const AnsiString ext = List.substr(from + 2, end - from - 2);
      if (UpperCase(Trim(ext)) != skip) Filter += "*." + UpperCase(ext) + "|*." + LowerCase(ext) + "|";
    }
    from = end + 1;
  }
}

bool NamesSameFile(const AnsiString& A, const AnsiString& B) {
  if (A == B) return true;
  std::error_code error;
  // Device and inode; a name that reaches no file cannot be the other.
  const bool same = std::filesystem::equivalent(std::filesystem::path(A), std::filesystem::path(B), error);
  return !error && same;
}

namespace {

// The pictures' times serve a slider that has a position for each picture.
bool TimesPositions(const std::vector<Int64>* Pictures, Integer Max) {
  return Pictures && Max > 0 && Int64(Pictures->size()) == Max;
}

double Share(double Position, Integer Max) { return Max > 0 ? Position / Max : 0.0; }

}  // namespace

Int64 PositionTime(double Position, Integer Max, Int64 Duration, const std::vector<Int64>* Pictures) {
  if (Max <= 0 || !(Position > 0)) return 0;
  if (!TimesPositions(Pictures, Max)) return SafeRound<Int64>(Share(Position, Max) * double(Duration));
  if (Position >= Max) return Duration;
  const size_t k = size_t(Position);
  const Int64 at = (*Pictures)[k];
  const Int64 next = k + 1 < Pictures->size() ? (*Pictures)[k + 1] : Duration;
  return at + SafeRound<Int64>((Position - double(k)) * (double(next) - double(at)));
}

Int64 PositionSpan(double From, Integer FromMax, double To, Integer ToMax, Int64 Duration,
                   const std::vector<Int64>* Pictures) {
  if (TimesPositions(Pictures, FromMax) && TimesPositions(Pictures, ToMax))
    return PositionTime(To, ToMax, Duration, Pictures) - PositionTime(From, FromMax, Duration, Pictures);
  return SafeRound<Int64>((Share(To, ToMax) - Share(From, FromMax)) * double(Duration));
}

TStretch StretchOfRange(Integer Begin, Integer BeginMax, Integer End, Integer EndMax, Int64 Duration,
                        const std::vector<Int64>* Pictures) {
  TStretch stretch;
  stretch.Start = PositionTime(Begin, BeginMax, Duration, Pictures);
  stretch.Length = PositionSpan(Begin, BeginMax, End, EndMax, Duration, Pictures);
  if (stretch.Length < 0) stretch.Length = 0;
  stretch.Known = Duration > 0;
  return stretch;
}

AnsiString AudioSaveFilter() {
  AnsiString filter = "*.WAV|*.wav|";
  AppendSaveTypes(filter, AudioExtensionList, AudioDefaultExt);
  return filter;
}

AnsiString StretchInputOptions(const TStretch& Stretch) {
  AnsiString options = " -ss " + format_time(Stretch.Start > 0 ? Stretch.Start + Stretch.FirstPictureUs : 0);
  if (Stretch.OneThread) options += " -threads 1";
  return options;
}

AnsiString StretchLengthOption(const TStretch& Stretch, double Speed) {
  if (!Stretch.Known) return "";
  if (!(Speed > 0)) Speed = 1.0;
  Int64 length = Stretch.Length;
  // The last sound frame decodes whole, a little past the end the file states: a tenth of a
  // second past it is left to it.
  constexpr Int64 LastFrameUs = 100000;
  const bool fileEndKnown = Stretch.FileEndUs > 0 && Stretch.FileEndUs < std::numeric_limits<Int64>::max() - LastFrameUs;
  if (Stretch.Start <= 0) {
    // From the very start the sound sent ahead of the first picture is read too, so the length
    // grows by that lead; but a length the file states may count that lead already, and the run
    // is not asked for more than the file holds.
    length += Stretch.FirstPictureUs;
    if (fileEndKnown) length = std::max(Stretch.Length, std::min(length, Stretch.FileEndUs + LastFrameUs));
  } else if (fileEndKnown && Stretch.FirstPictureUs > 0) {
    // Later on the run reads from the start's picture, a lead past the start; a length that
    // counts the lead already (the one the file states) would reach that lead past the file's
    // end, where the run waits for what the file does not hold.
    const Int64 from = Stretch.Start + Stretch.FirstPictureUs;
    if (from < Stretch.FileEndUs) length = std::min(length, Stretch.FileEndUs + LastFrameUs - from);
  }
  return " -t " + format_time(SafeRound<Int64>(double(length) / Speed));
}

AnsiString AudioOutputOptions(const TAudioRunChoices& Choices) {
  AnsiString options = " -y";
  const AnsiString chain =
      VolumeFilterText(Choices.ChangeVolume, Choices.Volume) + TempoFilterText(Choices.ChangeTempo, Choices.Tempo);
  // The tempo filters change how long the stretch plays; the limit follows, so that the output
  // holds exactly the marked stretch.
  options += StretchLengthOption(Choices.Stretch, TempoSpeed(Choices.ChangeTempo, Choices.Tempo));
  if (ExtensionInList(Choices.Target, AudioExtensionList)) options += " -vn";
  options += " -q:a 0";
  AppendFilterChain(options, " -af ", chain);
  return options;
}
