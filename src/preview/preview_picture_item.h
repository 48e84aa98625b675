#pragma once
// The preview picture on the canvas: draws a QImage that shares its pixels with the
// rendered frame, so nothing is copied between the renderer and the screen.
#include <QGraphicsItem>
#include <QImage>

#include <opencv2/core.hpp>

namespace kr {

class PreviewPictureItem : public QGraphicsItem {
 public:
  // `rgb32` is an 8UC4 picture in B, G, R, X byte order (QImage::Format_RGB32); the
  // item keeps it alive.
  explicit PreviewPictureItem(cv::Mat rgb32);
  QRectF boundingRect() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
  const QImage& image() const { return image_; }

 private:
  cv::Mat pixels_;
  QImage image_;
};

}  // namespace kr
