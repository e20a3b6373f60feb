// A drag of files from another program, as a file manager makes it: an X client of its own that
// speaks XDND (version 5) to whatever window lies under each point of the drag's path, the way a
// person's drag crosses the screen, the window's edge and then the spot where it is let go.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace desktop_test {

struct XdndDrag {
    // What the window under each point answered (its XdndStatus): whether it would take a drop there.
    std::vector<bool> accepted;
    bool dropped = false;       // let go over a window that would take it
    bool finished = false;      // the window said it was done with the drop (XdndFinished)
    bool dropAccepted = false;  // ... and that it took it
    std::string error;          // why the drag could not be made (no answer, no X server)
};

// Drags the files (absolute paths, offered as text/uri-list) along `path` (points on the screen),
// offering a copy, and lets go at the last point.
XdndDrag DragFiles(const std::string& display, const std::vector<std::string>& files,
                   const std::vector<std::pair<int, int>>& path);

}  // namespace desktop_test
