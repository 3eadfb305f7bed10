// What the window counts of a loaded video: its length, its pictures and where they start and
// end. The runs' options are built from these, so everything that builds them measures here.
#pragma once

#include <memory>
#include <vector>

#include "media/components/decoder.h"

struct TVideoMeasure {
  bool Known = false;     // the file tells its length
  Int64 Duration = 0;     // microseconds from the file's start; 0 when unknown
  Integer FrameCount = 0;
  // How long after the file's start its first picture comes; the sliders count from there.
  Int64 FirstPictureUs = 0;
  // Where the last picture starts, from the file's start; -1 when unknown.
  Int64 LastPictureUs = -1;
  // Where the file's last picture or sound ends, from the file's start; -1 when unknown. Duration
  // counts from the file's start where the file states it, from the first picture where the
  // pictures' own times tell it: a run that reads from the file's start reaches no further.
  Int64 FileEndUs = -1;
  // The video stream the runs take, its frame rate the one the pictures were counted at.
  TVideoStreamInfo Video;
  // When each picture is shown, microseconds from the first picture, in the order they are
  // shown: one for each of FrameCount, the sliders' positions. Absent when the packets could not
  // be read; the positions then share the length evenly.
  std::shared_ptr<const std::vector<Int64>> PictureUs;
  // The video's fields do not all pair: the pictures were counted as one thread decodes them,
  // and the runs decode it with one thread too (several show other pictures).
  bool OneThread = false;
};

TVideoMeasure MeasureVideo(TFFDecoder* Decoder);
// Whether the window leaves counting the pictures to a worker when it loads the file: a large
// file that must be read through to count them. It then shows EstimateVideo's measure at once.
bool CountsApart(TFFDecoder* Decoder);
// What the file's header tells without reading its packets: its length and the pictures its
// length holds at its stream's rate. Where the pictures must be counted by reading the file
// through, this stands for the count until it is done.
TVideoMeasure EstimateVideo(TFFDecoder* Decoder);
