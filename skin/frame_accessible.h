#pragma once

// The frame buttons are not widgets, so without help assistive technology and UI automation
// would not see them. This installs (once) an accessibility factory that shows each button of
// a QSkinWidget or QSkinDialog as a push button child of the window, named after its action in
// the current language, with a "press" action that clicks it.
void install_frame_accessibility();
