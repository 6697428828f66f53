#pragma once
// The main window stand-in of the view tests, with a volume on display.

#include <algorithm>

#include "view_fixture.h"

// Shows `oct` (and `octa`) in the main window: the frame box spans its frames.
inline void show_volume(FakeHost& host, quilmo::ArrayPtr oct, quilmo::ArrayPtr octa = nullptr) {
    const int frames = oct && oct->dimension() == 3 ? int(oct->shape()[0]) : 1;
    host.frame->setRange(1, std::max(1, frames));
    host.oct_data = std::move(oct);
    host.octa_data = std::move(octa);
}
