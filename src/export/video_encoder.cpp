/*
 * Turns I420 pictures into an H.264 stream wrapped in NUT and hands the bytes to a callback. The
 * constructor opens the codec, then the muxer that copies its parameters; encode sends one frame
 * and drains the packets that are ready, and finish flushes the delayed ones and writes the
 * trailer. They share State, whose write callback passes the muxer's output to the sink.
 */
#include "export/video_encoder.h"

#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace kr {

namespace {

constexpr int IO_BUFFER_BYTES = 64 * 1024;

std::string av_error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// The I420 picture handed to the encoder without a copy: the frame's buffer holds a
// reference to the picture for as long as libavcodec keeps the frame.
void release_picture(void* opaque, std::uint8_t*) { delete static_cast<cv::Mat*>(opaque); }

}  // namespace

struct VideoEncoder::State {
  Sink sink;
  std::string sink_error;  // why the sink refused, for the exception
  AVCodecContext* codec = nullptr;
  AVFormatContext* stream = nullptr;
  AVIOContext* io = nullptr;
  AVStream* video = nullptr;
  AVPacket* packet = nullptr;
  bool finished = false;

  // Also runs when the constructor throws halfway, so members may still be null, which the free
  // functions accept. The buffer is freed through io because libavformat may have replaced the one
  // it was given, and avio_context_free leaves it alone.
  ~State() {
    avcodec_free_context(&codec);
    av_packet_free(&packet);
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
    avformat_free_context(stream);
  }

  // libavformat's writes, which must not throw through C code.
  static int write(void* opaque, std::uint8_t* data, int size) {
    auto* self = static_cast<State*>(opaque);
    try {
      self->sink(data, static_cast<std::size_t>(size));
      return size;
    } catch (const std::exception& e) {
      self->sink_error = e.what();
      return AVERROR(EPIPE);
    }
  }

  // A sink failure comes back from the muxer only as an error code, so the stored message is
  // preferred. It is never cleared: once the sink has refused, later failures report it too.
  void check(int code, const char* what) const {
    if (code >= 0) return;
    throw std::runtime_error(!sink_error.empty() ? sink_error : std::string(what) + ": " + av_error_text(code));
  }

  void open_codec(int w, int h, int fps) {
    const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
    if (!x264) throw std::runtime_error("this ffmpeg library has no libx264 encoder");
    codec = avcodec_alloc_context3(x264);
    packet = av_packet_alloc();
    if (!codec || !packet) throw std::runtime_error("out of memory for the encoder");
    // x264's report of what it did is no message for the user; its errors come back
    // as failed calls.
    codec->log_level_offset = AV_LOG_DEBUG - AV_LOG_INFO;
    codec->width = w;
    codec->height = h;
    codec->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one frame, so a frame's index serves directly as its pts.
    codec->time_base = AVRational{1, fps};
    codec->framerate = AVRational{fps, 1};
    // Headers out of band, as for an MP4: the muxer copies them into the file.
    codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", X264_PRESET, 0);
    av_dict_set(&options, "crf", X264_CRF, 0);
    av_dict_set(&options, "threads", "auto", 0);
    const int opened = avcodec_open2(codec, x264, &options);
    // Freed before check can throw, as avcodec_open2 leaves unused entries in it.
    av_dict_free(&options);
    check(opened, "cannot open libx264");
  }

  void open_stream() {
    check(avformat_alloc_output_context2(&stream, nullptr, "nut", nullptr), "cannot make the video stream");
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(IO_BUFFER_BYTES));
    // Write-only, with no seek callback, so the muxer has to produce the stream strictly forward.
    io = buffer ? avio_alloc_context(buffer, IO_BUFFER_BYTES, 1, this, nullptr, &State::write, nullptr) : nullptr;
    if (!io) {
      av_free(buffer);
      throw std::runtime_error("out of memory for the video stream");
    }
    stream->pb = io;
    video = avformat_new_stream(stream, nullptr);
    if (!video) throw std::runtime_error("out of memory for the video stream");
    check(avcodec_parameters_from_context(video->codecpar, codec), "cannot describe the video");
    // Only a request: avformat_write_header may choose another time base, which is why drain
    // rescales each packet.
    video->time_base = codec->time_base;
    check(avformat_write_header(stream, nullptr), "cannot start the video stream");
  }

  // Writes every packet the encoder has ready.
  void drain() {
    while (true) {
      const int got = avcodec_receive_packet(codec, packet);
      // EAGAIN means the encoder wants more frames, EOF that it has been flushed; neither is an
      // error.
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
      check(got, "encoding failed");
      av_packet_rescale_ts(packet, codec->time_base, video->time_base);
      packet->stream_index = video->index;
      const int written = av_write_frame(stream, packet);
      av_packet_unref(packet);
      check(written, "cannot write the video stream");
    }
  }
};

VideoEncoder::VideoEncoder(int w, int h, int fps, Sink sink) : state_(std::make_unique<State>()) {
  if (w <= 0 || h <= 0 || w % 2 || h % 2 || fps <= 0)
    throw std::runtime_error("cannot encode " + std::to_string(w) + "x" + std::to_string(h) + " at " +
                             std::to_string(fps) + " fps");
  // Set first, because open_stream already writes the header through it.
  state_->sink = std::move(sink);
  state_->open_codec(w, h, fps);
  state_->open_stream();
}

VideoEncoder::~VideoEncoder() = default;

void VideoEncoder::encode(const cv::Mat& i420, long long index) {
  State& s = *state_;
  const int w = s.codec->width, h = s.codec->height;
  if (i420.type() != CV_8UC1 || i420.cols != w || i420.rows != h * 3 / 2 || !i420.isContinuous())
    throw std::runtime_error("frame " + std::to_string(index) + " is not an I420 picture of the video's size");
  std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
  if (!frame) throw std::runtime_error("out of memory for a frame");
  // A second Mat header, which shares the pixels and their reference count; release_picture
  // deletes it when the last reference to the buffer goes. If av_buffer_create fails it takes no
  // ownership, so the header is deleted by hand.
  auto* held = new cv::Mat(i420);
  frame->buf[0] = av_buffer_create(i420.data, static_cast<int>(i420.total()), release_picture, held, 0);
  if (!frame->buf[0]) {
    delete held;
    throw std::runtime_error("out of memory for a frame");
  }
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = w;
  frame->height = h;
  frame->data[0] = i420.data;
  // At 1920x1080 the luma takes 2073600 bytes and each chroma plane 518400, so V starts at byte
  // 2592000.
  frame->data[1] = i420.data + static_cast<size_t>(w) * h;
  frame->data[2] = frame->data[1] + static_cast<size_t>(w / 2) * (h / 2);
  frame->linesize[0] = w;
  frame->linesize[1] = frame->linesize[2] = w / 2;
  frame->pts = index;
  s.check(avcodec_send_frame(s.codec, frame.get()), "encoding failed");
  s.drain();
}

void VideoEncoder::finish() {
  State& s = *state_;
  if (s.finished) return;
  // Set before the work, so a second call does nothing even when the first one threw.
  s.finished = true;
  s.check(avcodec_send_frame(s.codec, nullptr), "encoding failed");
  s.drain();
  s.check(av_write_trailer(s.stream), "cannot end the video stream");
  // avio_flush returns nothing; a failed write shows in io->error.
  avio_flush(s.io);
  s.check(s.io->error, "cannot end the video stream");
}

}  // namespace kr
