/*
 * Encodes short sounds with the test encoder, decodes them with ogg_to_wav and checks the WAV
 * header field by field, then the size and loudness of the samples. A second test feeds input that
 * must be refused with a given error and no WAV.
 */
#include "game/ogg_wav.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/ogg_maker.h"

namespace ulvas {
namespace {

// Reads a little-endian number. The cast to unsigned char keeps bytes from 0x80 up from being
// sign-extended into the higher bits.
uint32_t number(const std::string& b, size_t at, int size) {
  uint32_t v = 0;
  for (int i = 0; i < size; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
  return v;
}

TEST(OggWavTest, DecodesToPcmWithTheStreamsLayout) {
  struct Case {
    int channels, rate, frames;
  };
  for (const Case& c : std::vector<Case>{{1, 22050, 2000}, {2, 44100, 5000}}) {
    SCOPED_TRACE(c.channels);
    DecodedWav d = ogg_to_wav(testing::make_ogg(c.channels, c.rate, c.frames));
    ASSERT_EQ(d.error, "");
    const std::string& w = d.wav;
    ASSERT_GE(w.size(), 44u);
    EXPECT_EQ(w.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own 4 bytes and the 4 of the tag before it.
    EXPECT_EQ(number(w, 4, 4), w.size() - 8);
    EXPECT_EQ(w.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(number(w, 16, 4), 16u);
    EXPECT_EQ(number(w, 20, 2), 1u);
    EXPECT_EQ(number(w, 22, 2), static_cast<uint32_t>(c.channels));
    EXPECT_EQ(number(w, 24, 4), static_cast<uint32_t>(c.rate));
    EXPECT_EQ(number(w, 28, 4), static_cast<uint32_t>(c.rate * c.channels * 2));
    EXPECT_EQ(number(w, 32, 2), static_cast<uint32_t>(c.channels * 2));
    EXPECT_EQ(number(w, 34, 2), 16u);
    EXPECT_EQ(w.substr(36, 4), "data");
    // Every frame the encoder was given comes back.
    EXPECT_EQ(number(w, 40, 4), static_cast<uint32_t>(c.frames * c.channels * 2));
    EXPECT_EQ(w.size(), 44u + number(w, 40, 4));
    // The tone is there, not silence.
    int peak = 0;
    // Samples start after the 44 header bytes and take 2 bytes each; the cast to int16_t restores
    // their sign.
    for (size_t at = 44; at + 1 < w.size(); at += 2) {
      peak = std::max(peak, std::abs(static_cast<int16_t>(number(w, at, 2))));
    }
    EXPECT_GT(peak, 8000);
  }
}

TEST(OggWavTest, RefusesWhatIsNoOggVorbis) {
  // A valid file, needed for the truncated case: its first 60 bytes end before the headers are
  // complete, so opening already fails.
  std::string ogg = testing::make_ogg(1, 22050, 2000);
  struct Case {
    const char* what;
    std::string bytes;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"empty", "", "not an Ogg Vorbis file"},
      {"a WAV file", "RIFF\x24\0\0\0WAVEfmt ", "not an Ogg Vorbis file"},
      {"cut in its headers", ogg.substr(0, 60), "not an Ogg Vorbis file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DecodedWav d = ogg_to_wav(c.bytes);
    EXPECT_EQ(d.error, c.error);
    EXPECT_EQ(d.wav, "");
  }
}

}  // namespace
}  // namespace ulvas
