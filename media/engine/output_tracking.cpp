// The files a muxer opens on its own (one per numbered image) pass through these hooks, which
// remember the one being written until it is closed whole: after a failure that one is known
// to be cut short. A file that already stands at such a name is replaced only by a whole new
// one: the new bytes go beside it and take its place when the muxer closes them without a
// failure.
#include <cstring>

#include "media/binding/entry_points.h"
#include "media/binding/file_names.h"
#include "media/binding/replacing_output_io.h"
#include "media/binding/unicode_protocol.h"
#include "media/engine/custom_ffmpeg_opt.h"
#include "media/engine/output_file.h"
#include "platform/rtl/strings.h"

namespace {

TOutputFile* OutputOf(AVFormatContext* S) {
  auto* model = static_cast<TCustomFFmpegOpt*>(S->opaque);
  if (!model) return nullptr;
  for (TOutputFile* of : model->OutputFiles)
    if (of->Ctx == S) return of;
  return nullptr;
}

// Called from FFmpeg's frames, which no exception may cross.
extern "C" int TrackedIOOpen(AVFormatContext* S, AVIOContext** Pb, const char* Url, int Flags,
                             AVDictionary** Options) {
  try {
    TOutputFile* of = OutputOf(S);
    const auto inner = [&](const char* Name) {
      return of && of->InnerIOOpen ? of->InnerIOOpen(S, Pb, Name, Flags, Options)
                                   : ff::avio_open2(Pb, Name, Flags, &S->interrupt_callback, Options);
    };
    // A muxer that reads its own file again (MP4 moving its index to the front) reads the new
    // bytes, which have no name of their own yet, not the file they are to replace.
    if (!(Flags & AVIO_FLAG_WRITE) && Url && S->url && S->pb && IsReplacingOutput(S->pb) &&
        std::strcmp(Url, S->url) == 0)
      return inner(ReplacingOutputReadName(S->pb).c_str());
    int ret;
    AnsiString failure;
    const AnsiString local = (Flags & AVIO_FLAG_WRITE) && !(Flags & AVIO_FLAG_READ) ? LocalPathOf(Url) : AnsiString();
    // A file the task itself began and could not finish (the muxer tries the name again) is no
    // file that stood there before.
    if (of && FileStandsAt(local) && of->WritingName != Url) {
      ret = OpenReplacingOutput(Pb, local, failure);
      // A folder that takes no new file would still let the old one be written over, but a run
      // that then failed would leave it emptied or cut: it is not touched at all.
      if (ret < 0) {
        if (!failure.empty()) ff::av_log(S, AV_LOG_ERROR, "%s\n", failure.c_str());
        if (of && of->WriteError == 0) {
          of->WriteError = ret;
          of->FailedName = Url;
          of->FailedText = ReplacementRefusedText(UTF8Encode(FFmpegFileNameToWide(Url)), local, failure);
        }
        return ret;
      }
    } else {
      ret = inner(Url);
    }
    if (of && ret >= 0 && (Flags & AVIO_FLAG_WRITE) && Url) of->WritingName = Url;
    // The muxer turns a file it could not make into a bare I/O error: the cause is kept here.
    if (of && ret < 0 && (Flags & AVIO_FLAG_WRITE) && of->WriteError == 0) {
      of->WriteError = ret;
      of->FailedName = Url ? Url : "";
    }
    return ret;
  } catch (...) {
    return AVERROR(ENOMEM);
  }
}

extern "C" int TrackedIOClose2(AVFormatContext* S, AVIOContext* Pb) {
  try {
    TOutputFile* of = OutputOf(S);
    if (IsReplacingOutput(Pb)) {
      // Whole, the new file takes the old one's place; otherwise the old one stays as it was.
      // A run writes such files by the thousand: none waits for the disk, as none did written
      // in place.
      AnsiString failure;
      const int ret = CloseReplacingOutput(Pb, true, failure, false);
      if (of && ret < 0) {
        if (of->WriteError == 0) {
          of->WriteError = ret;
          of->FailedName = of->WritingName;
          of->FailedText = failure;
        }
        of->KeptName = of->WritingName;
      }
      if (of) of->WritingName.clear();
      return ret;
    }
    int error = 0;
    if (Pb && Pb->write_flag) {
      ff::avio_flush(Pb);
      error = Pb->error;
    }
    const int ret = of && of->InnerIOClose2 ? of->InnerIOClose2(S, Pb) : ff::avio_close(Pb);
    if (error >= 0 && ret < 0) error = ret;
    if (of && error >= 0) of->WritingName.clear();
    if (of && error < 0 && of->WriteError == 0) {
      of->WriteError = error;
      of->FailedName = of->WritingName;
    }
    return ret;
  } catch (...) {
    return AVERROR_BUG;
  }
}

}  // namespace

void TCustomFFmpegOpt::TrackMuxerFiles(TOutputFile* Of) {
  AVFormatContext* oc = Of->Ctx;
  if (!oc || oc->io_open == TrackedIOOpen) return;
  Of->InnerIOOpen = oc->io_open;
  Of->InnerIOClose2 = oc->io_close2;
  oc->opaque = this;
  oc->io_open = TrackedIOOpen;
  oc->io_close2 = TrackedIOClose2;
}

AnsiString TCustomFFmpegOpt::OutputLocation(const AVFormatContext* Oc, bool& Folder) {
  Folder = false;
  if (!Oc || !Oc->url || !Oc->oformat) return AnsiString();
  const AnsiString path = LocalPathOf(Oc->url);
  if (path.empty() || path == "-") return AnsiString();
  if (!(Oc->oformat->flags & AVFMT_NOFILE)) return path;
  // Of the muxers without a file of their own, these make files named after the output; the
  // others' "names" are devices, window titles or lists of further outputs.
  static const char* const FileMakers[] = {"image2", "segment", "stream_segment,ssegment", "hls",
                                           "dash",   "webm_chunk", "smoothstreaming"};
  for (const char* maker : FileMakers) {
    if (std::strcmp(Oc->oformat->name, maker) == 0) {
      Folder = true;
      return FolderOfPath(path);
    }
  }
  return AnsiString();
}
