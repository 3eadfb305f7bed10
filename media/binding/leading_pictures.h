// Pictures that a decoder starting at a key picture cannot show. An HEVC stream of open groups
// codes each group's key picture (a clean random access picture) ahead of leading pictures that
// are shown before it and may refer to the group before: a decoder that starts at that key
// picture (a file cut there, a segment of a stream played alone) drops them without a word, as
// the standard tells it to. Their times say nothing of it: a muxer may give them the key
// picture's time or a later one.
#pragma once

#include <cstdint>

struct AVCodecParameters;

// Whether the packet's picture is such a leading picture (RASL): one that a decoder starting at
// the key picture before it in decoding order drops. False for any other codec, and for a packet
// whose units cannot be read.
bool SkippedAfterItsKeyPicture(const AVCodecParameters* Par, const uint8_t* Data, int Size);

// Whether the packet holds an MPEG-1 or MPEG-2 B-picture: coded after the reference picture it is
// shown before, so that the B-pictures coded right after a key picture are shown ahead of it.
// False for any other codec, and for a packet whose picture header cannot be read.
bool ShownBeforeItsReference(const AVCodecParameters* Par, const uint8_t* Data, int Size);

// Whether the packet, an MPEG-1 or MPEG-2 key picture, opens a group of pictures that may refer
// to the group before: its group header does not say the group is closed (or it has none). The
// B-pictures coded right after such a key picture, before the next reference picture, are shown
// before it and refer to a picture of the group before, which a decoder that starts at the key
// picture never had: it drops them. False for any other codec.
bool OpensAnOpenGroup(const AVCodecParameters* Par, const uint8_t* Data, int Size);
