#pragma once
// Tags on canvas items, so handlers can find and delete groups of items by name (a
// clip's items carry its id, the preview's overlays a common tag, ...).
#include <QList>
#include <QString>
#include <QStringList>

class QGraphicsItem;
class QGraphicsScene;

namespace kr {

void set_tags(QGraphicsItem* item, const QStringList& tags);
QStringList tags_of(const QGraphicsItem* item);
bool has_tag(const QGraphicsItem* item, const QString& tag);
// Items carrying the tag, topmost first (the scene's stacking order).
QList<QGraphicsItem*> items_with_tag(const QGraphicsScene* scene, const QString& tag);
// Removes and deletes every item carrying the tag.
void delete_tag(QGraphicsScene* scene, const QString& tag);

}  // namespace kr
