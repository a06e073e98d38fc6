#pragma once

// Whether the window system shows a top-level window's per-pixel transparency. Wayland and a
// composited X11 screen do; an X11 screen without a compositing manager shows transparent
// pixels as black, so the frame then lays its picture on an opaque backdrop.
// QUARNEL_FRAME_ALPHA=1 or =0 in the environment overrides the answer (for window systems
// that report it wrongly, and for screenshots).
bool frame_alpha_available();
