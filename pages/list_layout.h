#pragma once

#include <QPoint>
#include <QRect>
#include <cstdint>

// Where the volume and disk list delegates draw, for a row of width w whose top is y. A
// position that involves a fraction of w is computed in floating point and truncated toward
// zero once, at the end.

struct volume_row_layout_s {
    int first_line_x;     // column line between the title and the usage bar
    int second_line_x;    // column line before the file system
    QPoint header_title;  // the three header texts
    QPoint header_size;
    QPoint header_file_system;
    QPoint icon;         // the drive picture
    QPoint title;        // "label (mount point)"
    QRect bar_frame;     // the usage bar's frame
    QPoint size_text;    // "free of total"
    QPoint file_system;  // the file-system name
};
volume_row_layout_s volume_row_layout(int w, int y);

// The used share of a volume as the bar fills it: empty when total is 0. `texture_height` is
// the height of the bar's picture.
QRect volume_usage_fill(int w, int y, uint64_t free_bytes, uint64_t total_bytes,
                        int texture_height);
// Whether the bar is drawn red: at most a fifth of the volume is free.
bool volume_usage_is_low(uint64_t free_bytes, uint64_t total_bytes);

struct drive_row_layout_s {
    int first_line_x;   // column line between the name and the size
    int second_line_x;  // column line before the number
    QPoint name;
    QPoint size;
    QPoint number;
};
drive_row_layout_s drive_row_layout(int w, int y);

// Rows of both lists are 30 pixels high.
constexpr int list_row_height = 30;
