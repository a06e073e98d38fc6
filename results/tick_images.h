#pragma once

#include <QPixmap>

// The unticked and ticked box of the file table and its header. Drawn here when the
// program's images are not compiled in (tests of the widgets alone).
QPixmap tick_image(bool ticked);
