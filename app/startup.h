#pragma once

// The window program from start to end, as main runs it: registers the resources, reads the
// settings, and shows the main window until it is closed, returning the event loop's result.
// A bad setting is reported on standard error and in a message box, and ends it with status 2
// once the box is closed: no window opens and no request is made.
int run_kelmora(int &argc, char **argv);
