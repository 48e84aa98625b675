// The status line's words for what an export tells.
#include <gtest/gtest.h>

#include "app/export_words.h"

namespace kr {
namespace {

// The level is Error for each event, even Rendering and Done: the texts in the table differ by
// code and fields, not by level.
ExportEvent event(ExportCode code, std::string subject = {}, std::string detail = {}, double seconds = 0.0) {
  ExportEvent e{code, ExportLevel::Error, std::move(subject), std::move(detail)};
  e.seconds = seconds;
  return e;
}

TEST(ExportWords, EachEventInTheEditorsWords) {
  // The subject holds the size asked for, width and height the even size used instead: 33x17
  // becomes 32x16.
  ExportEvent rounded = event(ExportCode::SizeRounded, "33x17");
  rounded.width = 32;
  rounded.height = 16;
  ExportEvent too_large = event(ExportCode::SizeTooLarge, "20000x32");
  // Here width is the longest side allowed, not a size in use.
  too_large.width = 16384;
  ExportEvent place = event(ExportCode::OutputRefused);
  place.place = OutputProblem{PlaceProblem::IsInput, "/m/a.png", "/m/a.png", ""};
  // What `seconds` means depends on the code. For Done it is the time taken, cut to whole seconds:
  // 125.7 reads 2分5秒. For SoundLeftOut it is a place on the timeline: 65.0 reads 01:05.0. For
  // EncoderFailed, -1.0 drops the time from the text.
  const struct {
    ExportEvent e;
    std::string text;
  } cases[] = {
      {event(ExportCode::Rendering), "映像をレンダリング中..."},
      {event(ExportCode::Done, {}, {}, 125.7), "完了！ 生成時間: 2分5秒"},
      {event(ExportCode::SoundLeftOut, "/s/a.mp3", "壊れています", 65.0),
       "警告: 音声を使えないため除外しました: /s/a.mp3 (01:05.0 から) 壊れています"},
      {rounded, "警告: 出力サイズ 33x17 は奇数を含むため 32x16 で書き出します"},
      {too_large, "エラー: 出力サイズ 20000x32 は大きすぎます(一辺 16384 まで)"},
      {event(ExportCode::TooLong, "\"字幕\" (Text 1)", {}, 86401.0),
       "エラー: プロジェクトが長すぎます(86401 秒、最後に終わるクリップ: \"字幕\" (Text 1))。書き出せるのは24時間までです"},
      {event(ExportCode::EncoderFailed, {}, "Unknown encoder", 61.0), "FFmpegエラー発生 Unknown encoder 処理停止時間: 1分1秒"},
      {event(ExportCode::EncoderFailed, {}, "no video", -1.0), "FFmpegエラー発生 no video"},
      {event(ExportCode::FrameFailed, {}, "boom"), "描画エラー: boom"},
      {event(ExportCode::Failed), "全体エラー発生"},
      {event(ExportCode::Failed, {}, "disk gone"), "エラー: disk gone"},
      {place, output_problem_text_ja(*place.place)},
  };
  for (const auto& c : cases) EXPECT_EQ(export_event_text(c.e), c.text);
  EXPECT_STREQ(export_level_name(ExportLevel::Success), "success");
  EXPECT_STREQ(export_level_name(ExportLevel::Warning), "warning");
}

}  // namespace
}  // namespace kr
