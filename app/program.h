#pragma once

// Shows the main window, builds the start-up lists on the worker and runs the event loop
// until the window closes. The worker is waited for before anything is destroyed: the
// window may be closed while the lists are still being built. Returns the loop's result.
int run_main_window();
