// Makes small Ogg Vorbis files for tests, with libvorbisenc.
#pragma once

#include <cstdint>
#include <string>

namespace ulvas::testing {

// An Ogg Vorbis file of `frames` frames of a sine tone at `rate` Hz with
// `channels` channels.
std::string make_ogg(int channels, int rate, int frames);

}  // namespace ulvas::testing
