/*
 * Opens a sound file with FFmpeg, decodes its best audio stream to mono float samples at a wanted
 * rate, and reduces samples to a normalised peak envelope. The check for decodable sound and the
 * full decoding share one opening step; the check stops at the first decoded frame, while the full
 * decoding passes frames through the resampler and at the end drains first the decoder, then the
 * resampler. Failures travel as exceptions, which the check turns into its returned text.
 */
#include "audio/sound_file.h"

#include "util/regular_file.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace kr {

namespace {

std::string av_error_text(int err) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(err, buf, sizeof buf);
  return buf;
}

// FFmpeg's free functions take the address of a pointer and null it. The deleters here and below
// pass the address of their own parameter, which lets unique_ptr own these objects.
struct FormatCloser {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecCloser {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct SwrCloser {
  void operator()(SwrContext* s) const { swr_free(&s); }
};
struct FrameCloser {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketCloser {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// Converts decoded frames to mono float at the target rate and appends them.
class Resampler {
 public:
  Resampler(const AVCodecContext* dec, int rate) : rate_(rate) {
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    AVChannelLayout in_layout;
    // A stream that names no channel order gets the default layout for its channel count, such as
    // stereo for 2, and a count below 1 is taken as mono.
    if (dec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || dec->ch_layout.nb_channels <= 0)
      av_channel_layout_default(&in_layout, std::max(1, dec->ch_layout.nb_channels));
    else
      av_channel_layout_copy(&in_layout, &dec->ch_layout);
    SwrContext* raw = nullptr;
    const int err = swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_FLT, rate, &in_layout, dec->sample_fmt,
                                        dec->sample_rate, 0, nullptr);
    // Released before the error check, so the throw below cannot leak it; the resampler context
    // holds its own copy.
    av_channel_layout_uninit(&in_layout);
    if (err < 0 || !raw) throw std::runtime_error("cannot set up resampling: " + av_error_text(err));
    swr_.reset(raw);
    if (const int e = swr_init(swr_.get()); e < 0) throw std::runtime_error("cannot set up resampling: " + av_error_text(e));
    in_rate_ = dec->sample_rate;
  }

  // A null frame flushes: it adds no input and only draws out the samples the resampler still
  // holds.
  void push(const AVFrame* frame, std::vector<float>& out) {
    const int in_samples = frame ? frame->nb_samples : 0;
    // Room for the delayed and the new input samples at the output rate, rounded up, plus 32
    // spare. With 1024 samples, no delay and 44100 to 8000 Hz, that is 186 + 32 = 218. The vector
    // is cut back below to what was really written.
    const int capacity = static_cast<int>(av_rescale_rnd(swr_get_delay(swr_.get(), in_rate_) + in_samples, rate_,
                                                         in_rate_, AV_ROUND_UP)) + 32;
    const size_t old = out.size();
    out.resize(old + static_cast<size_t>(capacity));
    uint8_t* dst = reinterpret_cast<uint8_t*>(out.data() + old);
    const int n = swr_convert(swr_.get(), &dst, capacity, frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr,
                              in_samples);
    if (n < 0) {
      out.resize(old);
      throw std::runtime_error("resampling failed: " + av_error_text(n));
    }
    out.resize(old + static_cast<size_t>(n));
  }

 private:
  std::unique_ptr<SwrContext, SwrCloser> swr_;
  int rate_;
  int in_rate_ = 0;
};

}  // namespace

namespace {

// A sound file opened for decoding its best sound stream.
struct OpenedSound {
  // Members are destroyed in reverse order, so the decoder goes before the container it was set up
  // from.
  std::unique_ptr<AVFormatContext, FormatCloser> fmt;
  std::unique_ptr<AVCodecContext, CodecCloser> dec;
  int stream_index = -1;
};

OpenedSound open_sound(const std::string& path) {
  OpenedSound s;
  // FFmpeg would wait forever on a pipe and read a device without end.
  if (auto problem = regular_file_problem(path)) throw std::runtime_error(*problem);
  AVFormatContext* raw_fmt = nullptr;
  if (const int e = avformat_open_input(&raw_fmt, path.c_str(), nullptr, nullptr); e < 0)
    throw std::runtime_error("cannot open " + path + ": " + av_error_text(e));
  s.fmt.reset(raw_fmt);
  if (const int e = avformat_find_stream_info(s.fmt.get(), nullptr); e < 0)
    throw std::runtime_error("cannot read " + path + ": " + av_error_text(e));

  const AVCodec* codec = nullptr;
  // The two -1 arguments leave the choice of stream to FFmpeg, which also hands back the decoder
  // for it.
  s.stream_index = av_find_best_stream(s.fmt.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (s.stream_index < 0 || !codec) throw std::runtime_error("no sound in " + path);
  AVStream* stream = s.fmt->streams[s.stream_index];

  s.dec.reset(avcodec_alloc_context3(codec));
  if (!s.dec) throw std::runtime_error("out of memory");
  if (const int e = avcodec_parameters_to_context(s.dec.get(), stream->codecpar); e < 0)
    throw std::runtime_error("cannot decode " + path + ": " + av_error_text(e));
  if (const int e = avcodec_open2(s.dec.get(), codec, nullptr); e < 0)
    throw std::runtime_error("cannot decode " + path + ": " + av_error_text(e));
  // The resampler's buffer size is computed by dividing by this rate, so zero must not get
  // through.
  if (s.dec->sample_rate <= 0) throw std::runtime_error("no sample rate in " + path);
  return s;
}

}  // namespace

std::optional<std::string> sound_problem(const std::string& path) {
  try {
    OpenedSound s = open_sound(path);
    std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
    if (!packet || !frame) return "out of memory";
    // The first decodable piece of sound is enough: a damaged one later is skipped
    // by the mix as by players.
    while (av_read_frame(s.fmt.get(), packet.get()) >= 0) {
      const bool ours = packet->stream_index == s.stream_index;
      // A frame is asked for below only when the decoder accepted a packet of our stream; other
      // streams' packets are just released.
      const bool sent = ours && avcodec_send_packet(s.dec.get(), packet.get()) >= 0;
      av_packet_unref(packet.get());
      if (sent && avcodec_receive_frame(s.dec.get(), frame.get()) >= 0 && frame->nb_samples > 0) return std::nullopt;
    }
    // A decoder may hold its first frame back until the input ends, so a very short sound can turn
    // up only after this null packet.
    avcodec_send_packet(s.dec.get(), nullptr);
    if (avcodec_receive_frame(s.dec.get(), frame.get()) >= 0 && frame->nb_samples > 0) return std::nullopt;
    return "no decodable sound in " + path;
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
}

DecodedSound decode_sound_mono(const std::string& path, int rate) {
  if (rate <= 0) throw std::invalid_argument("sample rate must be above 0");
  OpenedSound opened = open_sound(path);
  auto& fmt = opened.fmt;
  auto& dec = opened.dec;
  const int stream_index = opened.stream_index;

  Resampler resampler(dec.get(), rate);
  DecodedSound sound;
  sound.rate = rate;
  std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
  if (!packet || !frame) throw std::runtime_error("out of memory");

  int decode_errors = 0;
  // Takes every frame the decoder has ready, as one packet can yield several. EAGAIN means it
  // wants more input, EOF that it is fully drained; any other error is counted and decoding goes
  // on with the next packet.
  auto drain = [&] {
    for (;;) {
      const int r = avcodec_receive_frame(dec.get(), frame.get());
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
      if (r < 0) {
        ++decode_errors;
        return;
      }
      resampler.push(frame.get(), sound.samples);
      av_frame_unref(frame.get());
    }
  };
  for (;;) {
    const int r = av_read_frame(fmt.get(), packet.get());
    if (r == AVERROR_EOF) break;
    // Unlike a damaged packet, a read error ends the decoding, even when samples were already
    // gathered.
    if (r < 0) throw std::runtime_error("cannot read " + path + ": " + av_error_text(r));
    if (packet->stream_index == stream_index) {
      // A damaged packet is skipped like players do; only a file with nothing
      // decodable counts as a failure.
      if (avcodec_send_packet(dec.get(), packet.get()) < 0) ++decode_errors;
      drain();
    }
    av_packet_unref(packet.get());
  }
  // The order matters: the decoder's last frames must reach the resampler before the null frame
  // flushes its tail.
  avcodec_send_packet(dec.get(), nullptr);
  drain();
  resampler.push(nullptr, sound.samples);
  // Errors count only when nothing was decoded. A stream that yields no samples and no errors
  // comes back as an empty sound.
  if (sound.samples.empty() && decode_errors > 0) throw std::runtime_error("cannot decode the sound of " + path);
  return sound;
}

// One value per `run` samples, the last run possibly shorter, scaled so that the loudest is 1.
// Samples 0.1, -0.5, 0.25, 0.2, 0.125 with a run of 2 peak at 0.5, 0.25, 0.125 and give 1, 0.5,
// 0.25.
std::vector<double> peak_envelope(const std::vector<float>& samples, int run) {
  // A step of 0 would keep the loop below from ever advancing.
  if (run <= 0) run = 1;
  std::vector<double> env;
  env.reserve(samples.size() / static_cast<size_t>(run) + 1);
  for (size_t i = 0; i < samples.size(); i += static_cast<size_t>(run)) {
    const size_t end = std::min(samples.size(), i + static_cast<size_t>(run));
    float peak = 0.0f;
    for (size_t k = i; k < end; ++k) peak = std::max(peak, std::fabs(samples[k]));
    env.push_back(peak);
  }
  const double top = env.empty() ? 0.0 : *std::max_element(env.begin(), env.end());
  // Silence has no peak to divide by and stays all zeros.
  if (top > 0.0)
    for (double& v : env) v /= top;
  return env;
}

SoundSummary analyse_sound_file(const std::string& path) {
  const DecodedSound sound = decode_sound_mono(path, ENVELOPE_RATE);
  return {sound.duration(), peak_envelope(sound.samples)};
}

}  // namespace kr
