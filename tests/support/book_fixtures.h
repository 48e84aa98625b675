#pragma once
// Comic books made at test time: archives written with libarchive's writer from bytes
// (pictures drawn with OpenCV), and PDF volumes drawn with QPdfWriter.
#include <archive.h>
#include <archive_entry.h>

#include <QGuiApplication>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QString>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace kr::test {

struct ArchiveItem {
  std::string name;
  std::string bytes;  // a folder when the name ends in '/'
};

enum class ArchiveKind { Zip, SevenZip };

// With a passphrase, zip entries are encrypted the traditional PKWARE way.
inline void write_archive(const std::string& path, const std::vector<ArchiveItem>& items,
                          ArchiveKind kind = ArchiveKind::Zip, const char* passphrase = nullptr) {
  archive* a = archive_write_new();
  if (kind == ArchiveKind::Zip) archive_write_set_format_zip(a);
  else archive_write_set_format_7zip(a);
  if (passphrase) {
    archive_write_set_options(a, "zip:encryption=zipcrypt");
    archive_write_set_passphrase(a, passphrase);
  }
  if (archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK)
    throw std::runtime_error(std::string("cannot write ") + path + ": " + archive_error_string(a));
  for (const ArchiveItem& item : items) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, item.name.c_str());
    const bool folder = !item.name.empty() && item.name.back() == '/';
    archive_entry_set_filetype(e, folder ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(e, folder ? 0755 : 0644);
    archive_entry_set_size(e, folder ? 0 : static_cast<la_int64_t>(item.bytes.size()));
    archive_write_header(a, e);
    if (!folder) archive_write_data(a, item.bytes.data(), item.bytes.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
}

// A page picture: a background colour with a numbered pattern of blocks, so pages tell
// apart and a scaled copy still matches.
inline cv::Mat page_picture(int w, int h, int mark) {
  cv::Mat page(h, w, CV_8UC3, cv::Scalar(40 + 20 * (mark % 8), 200 - 15 * (mark % 10), 90 + 30 * (mark % 5)));
  for (int k = 0; k <= mark % 4; ++k)
    cv::rectangle(page, cv::Rect(w / 8 + k * w / 5, h / 4, w / 8, h / 2), cv::Scalar(250 - 60 * k, 30 * k, 240),
                  cv::FILLED);
  return page;
}

inline std::string encoded(const cv::Mat& picture, const std::string& ext = ".png") {
  std::vector<uchar> bytes;
  cv::imencode(ext, picture, bytes);
  return std::string(bytes.begin(), bytes.end());
}

// A QGuiApplication on the offscreen platform, made on first use.
inline void ensure_gui_app() {
  if (QCoreApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char arg0[] = "kinoroll-test";
  static char* argv[] = {arg0, nullptr};
  new QGuiApplication(argc, argv);
}

// A PDF whose pages ask for a password no one knows: it names the standard security
// handler with check strings that match no password.
inline std::string locked_pdf() {
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  const char* objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] >>",
      "<< /Filter /Standard /V 1 /R 2 /P -4 /O <0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef>"
      " /U <fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210> >>",
  };
  for (std::size_t i = 0; i < 4; ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 5\n0000000000 65535 f \n";
  for (std::size_t at : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", at);
    pdf += line;
  }
  pdf += "trailer\n<< /Size 5 /Root 1 0 R /Encrypt 4 0 R /ID [<00112233445566778899aabbccddeeff>"
         " <00112233445566778899aabbccddeeff>] >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// One PDF page per picture, each picture filling a page of its own aspect (72 points to
// 100 pixels). Needs a QGuiApplication.
inline void write_pdf(const std::string& path, const std::vector<cv::Mat>& pictures) {
  QPdfWriter pdf(QString::fromStdString(path));
  pdf.setResolution(72);
  pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
  QPainter painter;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const cv::Mat& bgr = pictures[i];
    pdf.setPageSize(QPageSize(QSizeF(bgr.cols * 0.72, bgr.rows * 0.72), QPageSize::Point));
    if (i == 0) painter.begin(&pdf);
    else pdf.newPage();
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    const QImage image(rgb.data, rgb.cols, rgb.rows, static_cast<qsizetype>(rgb.step), QImage::Format_RGB888);
    painter.drawImage(QRectF(0, 0, bgr.cols * 0.72, bgr.rows * 0.72), image);
  }
  painter.end();
}

}  // namespace kr::test
