/*
 * Keeps a string list in one data slot of a graphics item and finds items by scanning the whole
 * scene, so no separate index has to follow items as they come and go.
 */
#include "preview/canvas_tags.h"

#include <QGraphicsItem>
#include <QGraphicsScene>

namespace kr {

namespace {
constexpr int TAGS_KEY = 0x4b52;  // data slot of the tag list
}

void set_tags(QGraphicsItem* item, const QStringList& tags) { item->setData(TAGS_KEY, tags); }

// An item that was never tagged has an invalid variant here, which reads as an empty list.
QStringList tags_of(const QGraphicsItem* item) { return item->data(TAGS_KEY).toStringList(); }

bool has_tag(const QGraphicsItem* item, const QString& tag) {
  return tags_of(item).contains(tag);
}

QList<QGraphicsItem*> items_with_tag(const QGraphicsScene* scene, const QString& tag) {
  QList<QGraphicsItem*> found;
  if (!scene) return found;
  for (QGraphicsItem* item : scene->items())
    if (has_tag(item, tag)) found.push_back(item);
  return found;
}

void delete_tag(QGraphicsScene* scene, const QString& tag) {
  if (!scene) return;
  // Top-level items only: deleting a parent deletes its children with it.
  const auto doomed = items_with_tag(scene, tag);
  for (QGraphicsItem* item : doomed) {
    if (item->parentItem() && has_tag(item->parentItem(), tag)) continue;
    // Taking the item out first hands its ownership from the scene to this function.
    scene->removeItem(item);
    delete item;
  }
}

}  // namespace kr
