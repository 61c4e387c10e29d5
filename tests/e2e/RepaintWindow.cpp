// Makes a running program paint a window of its anew, for the Windows
// end-to-end run's screenshots. Under Wine, JUCE 7.0.5 hands its repaints to
// Windows only when its vertical-blank thread wakes, and Wine's
// IDXGIOutput::WaitForVBlank fails (E_NOTIMPL), so the thread never does: a
// click changes the program but not the picture. Invalidating the whole
// window from outside gets the program a WM_PAINT, which JUCE answers by
// painting every component as it now is; RDW_UPDATENOW returns only once
// that paint has been done.
//
// Usage: zevo4_e2e_repaint_window TITLE     (exits 1 if no window has TITLE)

#include <windows.h>

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s TITLE\n", argv[0]);
        return 2;
    }

    auto* window = FindWindowA (nullptr, argv[1]);

    if (window == nullptr)
    {
        std::fprintf (stderr, "no window titled %s\n", argv[1]);
        return 1;
    }

    if (! RedrawWindow (window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW))
    {
        std::fprintf (stderr, "RedrawWindow failed (%lu)\n", GetLastError());
        return 1;
    }

    return 0;
}
