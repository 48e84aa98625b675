/*
 * Turns export events into the Japanese sentences shown to the user, and event levels into the
 * words that pick a colour. The event's code chooses the sentence, and its subject, seconds,
 * detail and size fields fill the gaps, with a meaning that depends on the code. Neither switch
 * has a default case, so a compiler can warn about a value without words; the return after each
 * switch covers such a value at run time.
 */
#include "app/export_words.h"

#include <cstdio>

#include "render/media_check.h"
#include "util/time_format.h"

namespace kr {

namespace {

// Rounds to the nearest whole number, so 90061.7 gives "90062". A number too long for the buffer
// is cut short, not written past its end.
std::string whole_number(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", v);
  return buf;
}

}  // namespace

std::string export_event_text(const ExportEvent& e) {
  switch (e.code) {
    case ExportCode::MixingSound:
      return "音声ミックス処理中...";
    case ExportCode::SoundLeftOut:
      return "警告: 音声を使えないため除外しました: " + e.subject + " (" + format_time_label(e.seconds) + " から) " +
             e.detail;
    case ExportCode::MediaUnreadable:
      return unreadable_media_text(UnreadableMedia{e.subject, e.seconds});
    case ExportCode::SizeRounded:
      return "警告: 出力サイズ " + e.subject + " は奇数を含むため " + std::to_string(e.width) + "x" +
             std::to_string(e.height) + " で書き出します";
    case ExportCode::Rendering:
      return "映像をレンダリング中...";
    case ExportCode::Done:
      return "完了！ 生成時間: " + format_elapsed_ja(e.seconds);
    case ExportCode::Cancelled:
      return "書き出しをキャンセルしました";
    case ExportCode::OutputRefused:
      // The place is optional, and without it a general sentence is used.
      return e.place ? output_problem_text_ja(*e.place) : "エラー: 出力先を使えません";
    case ExportCode::SizeInvalid:
      return "エラー: 出力サイズ " + e.subject + " は使えません";
    case ExportCode::SizeTooLarge:
      // Here width holds the longest side allowed, whereas SizeRounded uses width and height for
      // the size actually written.
      return "エラー: 出力サイズ " + e.subject + " は大きすぎます(一辺 " + std::to_string(e.width) + " まで)";
    case ExportCode::SizeTooSmall:
      return "エラー: 出力サイズ " + e.subject + " は小さすぎます";
    case ExportCode::FrameRateInvalid:
      return "エラー: フレームレートが不正です";
    case ExportCode::TooLong:
      // The 24 hours are fixed text, not taken from the event, so they must be kept in step with
      // the limit by hand.
      return "エラー: プロジェクトが長すぎます(" + whole_number(e.seconds) + " 秒、最後に終わるクリップ: " + e.subject +
             ")。書き出せるのは24時間までです";
    case ExportCode::ShorterThanAFrame:
      return "エラー: プロジェクトが1フレームより短いため書き出せません";
    case ExportCode::EncoderFailed:
      // Negative seconds mean there is no stopping time to show; zero is still shown.
      return "FFmpegエラー発生 " + e.detail + (e.seconds >= 0 ? " 処理停止時間: " + format_elapsed_ja(e.seconds) : "");
    case ExportCode::FrameFailed:
      return "描画エラー: " + e.detail;
    case ExportCode::Failed:
      return e.detail.empty() ? "全体エラー発生" : "エラー: " + e.detail;
  }
  return "全体エラー発生";
}

const char* export_level_name(ExportLevel level) {
  switch (level) {
    case ExportLevel::Info: return "info";
    case ExportLevel::Success: return "success";
    case ExportLevel::Warning: return "warning";
    case ExportLevel::Error: return "error";
  }
  return "info";
}

}  // namespace kr
