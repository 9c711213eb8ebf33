// Decoding Ogg Vorbis sound into the WAV files the game plays: 16-bit
// little-endian PCM with the stream's channels and rate.
#pragma once

#include <string>
#include <string_view>

namespace ulvas {

struct DecodedWav {
  std::string wav;    // the WAV file; empty on failure
  std::string error;  // why it failed
};

// Decodes a whole Ogg Vorbis file held in memory.
DecodedWav ogg_to_wav(std::string_view ogg);

}  // namespace ulvas
