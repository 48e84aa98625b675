/*
 * Wraps a rendered frame in an image without copying it and paints the exposed part.
 */
#include "preview/preview_picture_item.h"

#include <QPainter>
#include <QStyleOptionGraphicsItem>

namespace kr {

PreviewPictureItem::PreviewPictureItem(cv::Mat rgb32) : pixels_(std::move(rgb32)) {
  // Without this flag Qt reports the whole bounding rectangle as exposed, and each repaint would
  // draw the full picture.
  setFlag(QGraphicsItem::ItemUsesExtendedStyleOption);
  if (!pixels_.empty())
    image_ = QImage(pixels_.data, pixels_.cols, pixels_.rows, static_cast<qsizetype>(pixels_.step),
                    QImage::Format_RGB32);
}

QRectF PreviewPictureItem::boundingRect() const { return QRectF(0, 0, image_.width(), image_.height()); }

void PreviewPictureItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*) {
  if (image_.isNull()) return;
  // Only the exposed part: a playhead overlay repaint must not blit the whole picture.
  const QRectF r = option->exposedRect.isEmpty() ? boundingRect() : option->exposedRect & boundingRect();
  // Source and target are the same rectangle, so pixels are drawn unscaled.
  painter->drawImage(r, image_, r);
}

}  // namespace kr
