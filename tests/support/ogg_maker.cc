/*
 * Encodes a generated tone in memory and returns the finished Ogg bytes. Samples pass through the
 * Vorbis analysis as blocks, become packets, and are gathered by the Ogg stream into pages that
 * are appended to one string. The three header packets must come first, and the end of the input
 * must be marked before the last audio packets come out.
 */
#include "support/ogg_maker.h"

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace ulvas::testing {

std::string make_ogg(int channels, int rate, int frames) {
  vorbis_info info;
  vorbis_info_init(&info);
  if (vorbis_encode_init_vbr(&info, channels, rate, 0.1f) != 0) {
    throw std::runtime_error("vorbis_encode_init_vbr failed");
  }
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block block;
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, 1);

  std::string out;
  ogg_page page;
  auto write_page = [&] { out.append(reinterpret_cast<char*>(page.header), static_cast<size_t>(page.header_len));
                          out.append(reinterpret_cast<char*>(page.body), static_cast<size_t>(page.body_len)); };
  ogg_packet header, header_comment, header_code;
  vorbis_analysis_headerout(&dsp, &comment, &header, &header_comment, &header_code);
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &header_comment);
  // Flushing forces the headers out even if they do not fill a page, so that audio starts on a
  // fresh page, as Vorbis requires.
  ogg_stream_packetin(&stream, &header_code);
  while (ogg_stream_flush(&stream, &page) != 0) write_page();

  auto drain = [&] {
    ogg_packet packet;
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      // No packet is taken here because the block goes through the bitrate management, which hands
      // out the packets below.
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
        ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_pageout(&stream, &page) != 0) write_page();
      }
    }
  };
  float** buffer = vorbis_analysis_buffer(&dsp, frames);
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      // Half amplitude, with a different pitch per channel: 440 Hz for channel 0, 880 Hz for
      // channel 1.
      buffer[c][i] = 0.5f * static_cast<float>(std::sin(2 * 3.14159265 * 440.0 * (c + 1) * i / rate));
    }
  }
  vorbis_analysis_wrote(&dsp, frames);
  drain();
  // A count of zero marks the end of the input; the second drain then gets the remaining blocks.
  vorbis_analysis_wrote(&dsp, 0);
  drain();
  while (ogg_stream_flush(&stream, &page) != 0) write_page();

  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return out;
}

}  // namespace ulvas::testing
