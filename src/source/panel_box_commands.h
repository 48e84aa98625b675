#pragma once
// The window's commands on the panels of the shown page: finding them, showing them as
// boxes the canvas mouse edits, ordering them and laying them out as camera walks.

class KinorollGUI;
class QKeyEvent;
class QMenu;

namespace kr {
struct CanvasEvent;
struct PagePanels;
}  // namespace kr

void detect_page_panels(KinorollGUI& gui);
void toggle_panel_boxes(KinorollGUI& gui);
// The boxes are on the canvas: then the canvas mouse edits them, not the regions.
bool panel_boxes_on_canvas(KinorollGUI& gui);
// The panels kept for the shown page; nothing for a movie or a page changed since.
kr::PagePanels* shown_page_panels(KinorollGUI& gui);
void draw_panel_boxes(KinorollGUI& gui);
void clear_panel_boxes(KinorollGUI& gui);
void delete_panel_box(KinorollGUI& gui, int index);
void start_panel_ordering(KinorollGUI& gui);

// The canvas gestures, true when they were for the panel boxes.
bool press_panel_box(KinorollGUI& gui, const kr::CanvasEvent& e);
bool drag_panel_box(KinorollGUI& gui, const kr::CanvasEvent& e);
bool release_panel_box(KinorollGUI& gui);
void hover_panel_box(KinorollGUI& gui, const kr::CanvasEvent& e);
void on_panel_box_key(KinorollGUI& gui, QKeyEvent* e);
bool add_panel_box_actions(KinorollGUI& gui, QMenu& menu, const kr::CanvasEvent& e);
// The smallest box under a canvas point, or -1.
int panel_box_at(KinorollGUI& gui, double x, double y);

// 「コマ送りで追加」, 「全ページを自動配置」 and the reading-order choice.
void add_panel_walk(KinorollGUI& gui);
void place_all_pages(KinorollGUI& gui);
void set_reading_order_from_panel(KinorollGUI& gui);
