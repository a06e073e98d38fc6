/*
 * Computes pixel positions for volume and disk list rows from the row width and top, plus the
 * filled part and warning state of a volume's usage bar.
 */
#include "pages/list_layout.h"

namespace {

int at(double x) {
    return static_cast<int>(x);
}

// The free share of a volume, held as single precision as the bar has always used it.
float free_ratio(uint64_t free_bytes, uint64_t total_bytes) {
    return static_cast<float>(static_cast<double>(free_bytes) / static_cast<double>(total_bytes));
}

double bar_width(int w) {
    // The bar takes 53% of the row less 170 pixels, so for w = 566 that is 129.98.
    return w * 0.53 - 170;
}

}  // namespace

volume_row_layout_s volume_row_layout(int w, int y) {
    volume_row_layout_s l;
    l.first_line_x = at(w * 0.32);
    l.second_line_x = at(w * 0.85);
    l.header_title = QPoint(60, y + 20);
    l.header_size = QPoint(at(w * 0.32 + 165), y + 20);
    l.header_file_system = QPoint(at(w * 0.85 + 15), y + 20);
    l.icon = QPoint(20, y + 5);
    l.title = QPoint(45, y + 20);
    const double b = bar_width(w);
    l.bar_frame = QRect(at(w * 0.32 + 10), y + 5, at(b), 20);
    l.size_text = QPoint(at(w * 0.32 + b + 20), y + 20);
    l.file_system = QPoint(at(w * 0.85 + 20), y + 20);
    return l;
}

QRect volume_usage_fill(int w, int y, uint64_t free_bytes, uint64_t total_bytes,
                        int texture_height) {
    if (total_bytes == 0) {
        // A zero total gives an empty rectangle and avoids dividing by zero.
        return {};
    }
    const float r = free_ratio(free_bytes, total_bytes);
    // Starts one pixel inside the frame. Example: w = 566 with 25 free of 100 gives 0.75 * 129.98
    // - 2 = 95.485, so 95 pixels.
    return QRect(at(w * 0.32 + 11), y + 6, at((1 - r) * bar_width(w) - 2), texture_height + 1);
}

bool volume_usage_is_low(uint64_t free_bytes, uint64_t total_bytes) {
    // Exactly a fifth free counts as low, since 0.2 converted to float equals 0.2f.
    return total_bytes != 0 && free_ratio(free_bytes, total_bytes) <= 0.2f;
}

drive_row_layout_s drive_row_layout(int w, int y) {
    drive_row_layout_s l;
    l.first_line_x = at(w * 0.5);
    l.second_line_x = at(w * 0.85);
    l.name = QPoint(60, y + 20);
    l.size = QPoint(at(w * 0.5 + 70), y + 20);
    l.number = QPoint(at(w * 0.85 + 15), y + 20);
    return l;
}
