// One run of the application's, as a process of its own, for compare-transcode.sh to time as a
// whole against the ffmpeg tool given the same option strings. The options come from the runs'
// own builders with the choices a user makes on the pages; the tasks go through the encoder
// component with the run's parallelism, exactly as the window starts them.
//   bench_run CASE CLIP FOLDER            runs the case, writing into FOLDER
//   bench_run --print CASE CLIP FOLDER    prints each task as "input options<TAB>output<TAB>output options"
//   bench_run --pictures CLIP             the pictures' times as the window counts them, from the
//                                         file's index where it holds them all and from its packets
//                                         read through: "same" or "differs", how the first answer
//                                         was found, both counts and ends, the first time apart
//   bench_run --tasks FILE CLIP [KEPT]    runs the tasks of such a list: the run alone, without the
//                                         look at the source that the window makes when it loads it;
//                                         with KEPT, a folder, each file the engine removes from the
//                                         tasks' output folders (a failed task's) is kept there first
//                                         under the same name, so that what it held can be compared
// CASE: allframes, every50, tile, express100, wav (the whole file's sound), audio, clip; and the
// runs of compare-sources.py: frames-all, frames-every, frames-seconds, frames-express, frames-tile,
// audio-mp3, audio-wav, audio-effects, clip-mp4, clip-mkv, clip-avi.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/audio_run_options.h"
#include "app/clip_run_options.h"
#include "app/frame_run_options.h"
#include "app/video_measure.h"
#include "media/binding/logger.h"
#include "media/components/decoder.h"
#include "media/components/encoder.h"
#include "platform/rtl/heap.h"
#include "platform/rtl/numerics.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"

namespace {

// With --tasks and a folder to keep them in: the output folders of the tasks, and the folder
// that the files the engine removes from them are kept in.
struct TKeptFiles {
  std::vector<std::string> Folders;
  std::string Into;
  std::mutex Lock;
};
TKeptFiles& KeptFiles() {
  static TKeptFiles kept;
  return kept;
}

// Keeps a file about to be removed from a task's output folder: a second name for the same bytes
// in the folder of kept files (a copy where the two folders are on different file systems).
void KeepBeforeRemoval(const char* Name) {
  TKeptFiles& kept = KeptFiles();
  if (kept.Into.empty() || !Name) return;
  std::error_code error;
  const std::filesystem::path file = std::filesystem::absolute(Name, error);
  if (error || !std::filesystem::is_regular_file(file, error)) return;
  std::lock_guard<std::mutex> guard(kept.Lock);
  for (const std::string& folder : kept.Folders) {
    const std::filesystem::path relative = file.lexically_relative(folder);
    if (relative.empty() || *relative.begin() == "..") continue;
    const std::filesystem::path target = std::filesystem::path(kept.Into) / relative;
    std::filesystem::create_directories(target.parent_path(), error);
    unlinkat(AT_FDCWD, target.c_str(), 0);  // not unlink: that is this program's own, below
    std::filesystem::create_hard_link(file, target, error);
    if (error) std::filesystem::copy_file(file, target, error);
    return;
  }
}

struct TTaskText {
  AnsiString Input, Output, Options;
};

struct TRun {
  std::vector<TTaskText> Tasks;
  Integer Parallel = 5;  // what the window passes to StartTask for every kind of run
};

// What the window reads from the decoder of the loaded video.
struct TSourceFacts {
  Int64 Duration = 0;
  Int64 FirstPictureUs = 0;
  Int64 LastPictureUs = -1;
  Int64 FileEndUs = -1;
  bool OneThread = false;
  Integer Width = 0, Height = 0, FrameCount = 0;
  std::shared_ptr<const std::vector<Int64>> PictureUs;
  TClipSource Clip;
};

bool ReadSource(const AnsiString& File, TSourceFacts& Facts) {
  TFFDecoder decoder(nullptr);
  if (!decoder.OpenFile(AnsiToWide(File))) {
    std::fprintf(stderr, "%s\n", decoder.LastErrorMessage.c_str());
    return false;
  }
  TFileStreamInfo file;
  decoder.GetFileStreamInfo(file);
  TVideoStreamInfo video;
  decoder.GetFirstVideoStreamInfo(video);
  // The window counts the pictures at the rate the runs write them at.
  if (video.GuessedFrameRate.num > 0 && video.GuessedFrameRate.den > 0) video.FrameRate = video.GuessedFrameRate;
  // The stretch and the pictures as the window measures them.
  const TVideoMeasure measure = MeasureVideo(&decoder);
  Facts.Duration = measure.Duration;
  Facts.FirstPictureUs = measure.FirstPictureUs;
  Facts.LastPictureUs = measure.LastPictureUs;
  Facts.FileEndUs = measure.FileEndUs;
  Facts.OneThread = measure.OneThread;
  Facts.FrameCount = measure.FrameCount;
  Facts.PictureUs = measure.PictureUs;
  Facts.Width = video.Width;
  Facts.Height = video.Height;
  decoder.ShownVideoSize(Facts.Width, Facts.Height);
  TClipSource& c = Facts.Clip;
  c.FileName = File;
  c.Info = LowerCase(decoder.GetMediaInfoText());
  c.Width = Facts.Width;
  c.Height = Facts.Height;
  c.VideoBitRate = video.BitRate;
  c.FrameRateNum = video.FrameRate.num;
  c.FrameRateDen = video.FrameRate.den;
  if (decoder.AudioStreamCount > 0) {
    TAudioStreamInfo audio;
    decoder.GetFirstAudioStreamInfo(audio);
    c.HasAudio = true;
    c.SampleRate = audio.SampleRate;
    c.Channels = audio.Channels;
  }
  c.FileBitRate = file.BitRate;
  return true;
}

// The images page's defaults for the loaded video, with the sliders at Begin and End of Max.
TFrameRunChoices FrameChoices(const AnsiString& Clip, const TSourceFacts& Facts, Integer Begin, Integer End,
                              Integer Max) {
  TFrameRunChoices c;
  c.VideoFileName = Clip;
  c.SourceWidth = Facts.Width;
  c.SourceHeight = Facts.Height;
  c.Duration = Facts.Duration;
  c.FirstPictureUs = Facts.FirstPictureUs;
  c.OneThread = Facts.OneThread;
  c.LastPictureUs = Facts.LastPictureUs;
  c.FrameCount = Facts.FrameCount;
  c.PictureUs = Facts.PictureUs;
  c.Begin = Begin;
  c.End = End;
  c.BeginMax = c.EndMax = Max;
  return c;
}

// The eleven runs of compare-sources.py, on the stretch from a fifth to seven tenths of the
// video's pictures as a user marks it with the sliders, which have a position for each picture,
// each with the page's defaults but for what the run is about.
bool BuildSourceRun(const std::string& Case, const AnsiString& Clip, const AnsiString& Folder,
                    const TSourceFacts& Facts, TRun& Run) {
  const Integer SliderMax = Facts.FrameCount > 0 ? Facts.FrameCount : 1000;
  const Integer Begin = SafeRound<Integer>(SliderMax * 0.2), End = SafeRound<Integer>(SliderMax * 0.7);
  if (Case.rfind("frames-", 0) == 0) {
    TFrameRunChoices c = FrameChoices(Clip, Facts, Begin, End, SliderMax);
    if (Case == "frames-every") {
      c.Selection = fsEveryFrames;
      c.EveryFramesText = "10";
      c.ImageFormat = "*.PNG";
    } else if (Case == "frames-seconds") {
      c.Selection = fsEverySeconds;
      c.EverySecondsText = "1";
    } else if (Case == "frames-express") {
      c.Selection = fsExpress;
      c.ExpressText = "10";
    } else if (Case == "frames-tile") {
      c.Tile = true;
    } else if (Case != "frames-all") {
      return false;
    }
    const AnsiString options = FrameOutputOptions(c);
    for (Integer k = 1; k <= FrameTaskCount(c); ++k)
      Run.Tasks.push_back({FrameInputOptions(c, k), FrameOutputFileName(c, Folder, k), options});
    return true;
  }
  TStretch stretch = StretchOfRange(Begin, SliderMax, End, SliderMax, Facts.Duration, Facts.PictureUs.get());
  stretch.FirstPictureUs = Facts.FirstPictureUs;
  stretch.FileEndUs = Facts.FileEndUs;
  stretch.OneThread = Facts.OneThread;
  if (Case.rfind("audio-", 0) == 0) {
    TAudioRunChoices c;
    c.Stretch = stretch;
    if (Case == "audio-mp3" || Case == "audio-effects") {
      c.Target = Folder + "/sound.mp3";
    } else if (Case == "audio-wav") {
      c.Target = Folder + "/sound.wav";
    } else {
      return false;
    }
    if (Case == "audio-effects") {
      c.ChangeVolume = c.ChangeTempo = true;
      c.Volume = c.Tempo = 150;
    }
    Run.Tasks.push_back({StretchInputOptions(stretch), c.Target, AudioOutputOptions(c)});
    return true;
  }
  if (Case == "clip-mp4" || Case == "clip-mkv" || Case == "clip-avi") {
    TClipRunChoices c;
    c.Stretch = stretch;
    c.Target = Folder + "/clip." + AnsiString(Case.substr(5));
    Run.Tasks.push_back({StretchInputOptions(stretch), c.Target, ClipOutputOptions(c, Facts.Clip)});
    return true;
  }
  return false;
}

bool BuildRun(const std::string& Case, const AnsiString& Clip, const AnsiString& Folder, const TSourceFacts& Facts,
              TRun& Run) {
  if (BuildSourceRun(Case, Clip, Folder, Facts, Run)) return true;
  constexpr Integer SliderMax = 1000;
  if (Case == "allframes" || Case == "every50" || Case == "tile" || Case == "express100") {
    // The whole video, as the sliders stand when it is loaded.
    const Integer max = Facts.FrameCount > 0 ? Facts.FrameCount : SliderMax;
    TFrameRunChoices c = FrameChoices(Clip, Facts, 0, max, max);
    if (Case == "every50") {
      c.Selection = fsEveryFrames;
      c.EveryFramesText = "50";
    } else if (Case == "tile") {
      c.Tile = true;
    } else if (Case == "express100") {
      c.Selection = fsExpress;
      c.ExpressText = "100";
    }
    const AnsiString options = FrameOutputOptions(c);
    for (Integer k = 1; k <= FrameTaskCount(c); ++k)
      Run.Tasks.push_back({FrameInputOptions(c, k), FrameOutputFileName(c, Folder, k), options});
    return true;
  }
  if (Case == "wav") {
    // The sound of the whole file, with the sliders where loading it leaves them.
    TAudioRunChoices c;
    c.Stretch = StretchOfRange(0, SliderMax, SliderMax, SliderMax, Facts.Duration);
    c.Stretch.FirstPictureUs = Facts.FirstPictureUs;
    c.Stretch.FileEndUs = Facts.FileEndUs;
    c.Stretch.OneThread = Facts.OneThread;
    c.Target = Folder + "/sound.wav";
    Run.Tasks.push_back({StretchInputOptions(c.Stretch), c.Target, AudioOutputOptions(c)});
    return true;
  }
  // The stretch from 5 s to 15 s of the clip.
  const Integer begin = static_cast<Integer>(Int64(SliderMax) * 5000000 / Facts.Duration);
  const Integer end = static_cast<Integer>(Int64(SliderMax) * 15000000 / Facts.Duration);
  TStretch stretch = StretchOfRange(begin, SliderMax, end, SliderMax, Facts.Duration);
  stretch.FirstPictureUs = Facts.FirstPictureUs;
  stretch.FileEndUs = Facts.FileEndUs;
  stretch.OneThread = Facts.OneThread;
  if (Case == "audio") {
    TAudioRunChoices c;
    c.Stretch = stretch;
    c.ChangeVolume = true;
    c.Volume = 150;
    c.ChangeTempo = true;
    c.Tempo = 300;
    c.Target = Folder + "/clip.mp3";
    Run.Tasks.push_back({StretchInputOptions(stretch), c.Target, AudioOutputOptions(c)});
    return true;
  }
  if (Case == "clip") {
    TClipRunChoices c;
    c.Stretch = stretch;
    c.Target = Folder + "/clip.avi";
    c.ChangeMotion = true;
    c.Motion = 50;
    Run.Tasks.push_back({StretchInputOptions(stretch), c.Target, ClipOutputOptions(c, Facts.Clip)});
    return true;
  }
  std::fprintf(stderr, "unknown case %s\n", Case.c_str());
  return false;
}

int Execute(const AnsiString& Clip, const TRun& Run) {
  TFFEncoder encoder(nullptr);
  // No window loop here: events are delivered in the workers.
  encoder.TriggerEventInMainThread = false;
  std::mutex lock;
  std::condition_variable ended;
  bool done = false;
  int failures = 0;
  encoder.OnTerminate = [&](TObject*, const TTerminateInfo& Info) {
    std::lock_guard<std::mutex> guard(lock);
    if (Info.TaskIndex == -1) {
      done = true;
      ended.notify_all();
    } else if (!Info.Finished || Info.ExceptionRaised) {
      ++failures;
      std::fprintf(stderr, "task %d: %s\n", Info.TaskIndex, Info.ExceptionMessage.c_str());
    }
  };
  for (const TTaskText& t : Run.Tasks) {
    TInputOptions input;
    InitInputOptions(input);
    input.Options = t.Input;
    const Integer index = encoder.AddTask(AnsiToWide(Clip), &input);
    if (index < 0) {
      std::fprintf(stderr, "input: %s\n", encoder.LastErrorMessage.c_str());
      return 1;
    }
    TOutputOptions output;
    InitOutputOptions(output);
    output.Options = t.Options;
    if (encoder.SetOutput(index, AnsiToWide(t.Output), &output) < 0) {
      std::fprintf(stderr, "output: %s\n", encoder.LastErrorMessage.c_str());
      return 1;
    }
  }
  encoder.StartTask(Run.Parallel);
  std::unique_lock<std::mutex> guard(lock);
  ended.wait(guard, [&] { return done; });
  return failures == 0 ? 0 : 1;
}

// Quiet, or with BENCH_RUN_LOG set (to a level: 0 quiet .. 7 debug) the engine's log on stderr.
void QuietOrLogged() {
  const char* level = std::getenv("BENCH_RUN_LOG");
  if (!level) {
    FFLogger()->SetLogLevel(llQuiet);
    return;
  }
  FFLogger()->SetTriggerEventInMainThread(false);
  FFLogger()->SetLogLevel(static_cast<TLogLevel>(std::atoi(level)));
  FFLogger()->SetOnLog([](TObject*, DWORD, TLogLevel, const AnsiString& Text) { std::fprintf(stderr, "%s\n", Text.c_str()); });
}

// Both ways of timing a file's pictures, side by side. 0 when they agree, 3 when they differ.
int ComparePictureTimes(const AnsiString& Clip) {
  TFFDecoder first(nullptr), read(nullptr);
  read.TimesFromIndex = false;
  if (!first.OpenFile(AnsiToWide(Clip)) || !read.OpenFile(AnsiToWide(Clip))) {
    std::fprintf(stderr, "%s\n", first.LastErrorMessage.c_str());
    return 1;
  }
  const TCustomDecoder::TPictureTimeList a = first.PictureTimes();
  const TCustomDecoder::TPictureTimeList b = read.PictureTimes();
  // The index does not hold how long the last picture lasts: it is taken as long as the one
  // before it, so where it ends may differ by less than a picture.
  const Int64 last = a.ShownUs.size() > 1 ? a.ShownUs.back() - a.ShownUs[a.ShownUs.size() - 2] : 0;
  const bool same = a.ShownUs == b.ShownUs && (a.EndUs == b.EndUs || std::llabs(a.EndUs - b.EndUs) < last);
  std::string apart;
  for (size_t k = 0; k < std::min(a.ShownUs.size(), b.ShownUs.size()); ++k)
    if (a.ShownUs[k] != b.ShownUs[k]) {
      apart = " at " + std::to_string(k) + ": " + std::to_string(a.ShownUs[k]) + " " + std::to_string(b.ShownUs[k]);
      break;
    }
  std::printf("%s\t%s\t%zu %zu\t%lld %lld%s\n", same ? "same" : "differs", first.PictureTimesIndexed() ? "index" : "packets",
              a.ShownUs.size(), b.ShownUs.size(), static_cast<long long>(a.EndUs), static_cast<long long>(b.EndUs),
              apart.c_str());
  return same ? 0 : 3;
}

}  // namespace

// Every removal of a file by name in this program passes here (the engine's through the
// platform's DeleteFile): with a folder to keep them in, a removed output is kept there first.
extern "C" int unlink(const char* Name) noexcept {
  KeepBeforeRemoval(Name);
  return unlinkat(AT_FDCWD, Name, 0);
}

int main(int argc, char** argv) {
  HoldHeapInHugePages();  // as the program's start-up does
  if (argc == 1) {
    std::printf("bench_run: compare-transcode.sh runs it with a case\n");
    return 0;
  }
  if (std::strcmp(argv[1], "--tasks") == 0) {
    if (argc != 4 && argc != 5) {
      std::fprintf(stderr, "usage: %s --tasks FILE CLIP [KEPT]\n", argv[0]);
      return 2;
    }
    TRun run;
    std::ifstream list(argv[2]);
    for (std::string line; std::getline(list, line);) {
      const size_t a = line.find('\t'), b = a == std::string::npos ? a : line.find('\t', a + 1);
      if (b == std::string::npos) continue;
      run.Tasks.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
    }
    if (argc == 5) {
      TKeptFiles& kept = KeptFiles();
      std::error_code error;
      kept.Into = std::filesystem::absolute(argv[4], error).string();
      for (const TTaskText& t : run.Tasks)
        kept.Folders.push_back(std::filesystem::absolute(std::string(t.Output), error).parent_path().string());
    }
    TFFEncoder loader(nullptr);
    if (!loader.LoadLibraries(WideString())) {
      std::fprintf(stderr, "%s\n", loader.LastErrorMessage.c_str());
      return 1;
    }
    QuietOrLogged();
    return Execute(argv[3], run);
  }
  if (std::strcmp(argv[1], "--pictures") == 0) {
    if (argc != 3) {
      std::fprintf(stderr, "usage: %s --pictures CLIP\n", argv[0]);
      return 2;
    }
    TFFEncoder loader(nullptr);
    if (!loader.LoadLibraries(WideString())) {
      std::fprintf(stderr, "%s\n", loader.LastErrorMessage.c_str());
      return 1;
    }
    QuietOrLogged();
    return ComparePictureTimes(argv[2]);
  }
  const bool print = std::strcmp(argv[1], "--print") == 0;
  if (argc != (print ? 5 : 4)) {
    std::fprintf(stderr, "usage: %s [--print] CASE CLIP FOLDER\n", argv[0]);
    return 2;
  }
  const std::string kase = argv[print ? 2 : 1];
  const AnsiString clip = argv[print ? 3 : 2];
  const AnsiString folder = argv[print ? 4 : 3];
  TFFEncoder loader(nullptr);
  if (!loader.LoadLibraries(WideString())) {
    std::fprintf(stderr, "%s\n", loader.LastErrorMessage.c_str());
    return 1;
  }
  QuietOrLogged();
  TSourceFacts facts;
  if (!ReadSource(clip, facts)) return 1;
  TRun run;
  if (!BuildRun(kase, clip, folder, facts, run)) return 2;
  if (print) {
    for (const TTaskText& t : run.Tasks)
      std::printf("%s\t%s\t%s\n", t.Input.c_str(), t.Output.c_str(), t.Options.c_str());
    return 0;
  }
  return Execute(clip, run);
}
