/*
 * Turns an Ogg Vorbis file in memory into a 16-bit PCM WAV. vorbisfile pulls the bytes through
 * callbacks that share one read position, and the samples are gathered in full first, because the
 * WAV header states their size. A refusal comes back as error text beside an empty wav.
 */
#include "game/ogg_wav.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace ulvas {
namespace {

// vorbisfile reads through these from a byte range in memory.
struct Source {
  std::string_view bytes;
  // Stays between 0 and bytes.size(); the subtraction in read_source would wrap otherwise.
  size_t at = 0;
};

size_t read_source(void* out, size_t size, size_t count, void* data) {
  Source& s = *static_cast<Source*>(data);
  size_t want = size * count;
  size_t n = std::min(want, s.bytes.size() - s.at);
  std::memcpy(out, s.bytes.data() + s.at, n);
  s.at += n;
  // Follows fread: the result counts items, not bytes, and is 0 at the end.
  return size == 0 ? 0 : n / size;
}

int seek_source(void* data, ogg_int64_t offset, int whence) {
  Source& s = *static_cast<Source*>(data);
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<int64_t>(s.at)
                                                             : static_cast<int64_t>(s.bytes.size());
  int64_t to = base + offset;
  // The end itself is a valid target. A refused seek leaves the position as it was.
  if (to < 0 || to > static_cast<int64_t>(s.bytes.size())) return -1;
  s.at = static_cast<size_t>(to);
  return 0;
}

long tell_source(void* data) { return static_cast<long>(static_cast<Source*>(data)->at); }

// Lowest byte first: 22050, which is 0x5622, in 4 bytes becomes 22 56 00 00.
void put(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

}  // namespace

DecodedWav ogg_to_wav(std::string_view ogg) {
  Source source{ogg};
  // No close callback, as source is a local that only views the caller's bytes.
  ov_callbacks callbacks{read_source, seek_source, nullptr, tell_source};
  OggVorbis_File file;
  if (ov_open_callbacks(&source, &file, nullptr, 0, callbacks) != 0) {
    return {"", "not an Ogg Vorbis file"};
  }
  struct Closer {
    OggVorbis_File* f;
    ~Closer() { ov_clear(f); }
  } closer{&file};
  const vorbis_info* info = ov_info(&file, -1);
  if (!info || info->channels < 1) return {"", "an Ogg Vorbis file without sound"};
  const uint32_t channels = static_cast<uint32_t>(info->channels);
  const uint32_t rate = static_cast<uint32_t>(info->rate);

  std::string samples;
  char chunk[8192];
  int section = 0;
  for (;;) {
    // The arguments ask for little-endian, 2-byte, signed samples.
    long n = ov_read(&file, chunk, sizeof chunk, 0, 2, 1, &section);
    if (n == 0) break;
    if (n < 0) return {"", "a damaged Ogg Vorbis stream"};
    // A later logical stream of another layout cannot share the WAV header.
    const vorbis_info* now = ov_info(&file, section);
    if (!now || static_cast<uint32_t>(now->channels) != channels ||
        static_cast<uint32_t>(now->rate) != rate) {
      return {"", "an Ogg Vorbis file whose streams differ in channels or rate"};
    }
    samples.append(chunk, static_cast<size_t>(n));
  }
  // The RIFF size is a 32-bit field and counts 36 header bytes plus the samples.
  if (samples.size() > 0xffffffffu - 36) return {"", "too long for a WAV file"};

  std::string wav;
  wav.reserve(44 + samples.size());
  wav += "RIFF";
  put(wav, static_cast<uint32_t>(36 + samples.size()), 4);
  wav += "WAVEfmt ";
  put(wav, 16, 4);
  put(wav, 1, 2);  // PCM
  put(wav, channels, 2);
  put(wav, rate, 4);
  // Bytes per second: 44100 Hz in stereo gives 176400.
  put(wav, rate * channels * 2, 4);
  put(wav, channels * 2, 2);
  put(wav, 16, 2);
  wav += "data";
  put(wav, static_cast<uint32_t>(samples.size()), 4);
  wav += samples;
  return {std::move(wav), ""};
}

}  // namespace ulvas
