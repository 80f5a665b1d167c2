#pragma once
// Internal to os/media: adds an event to the record that os::media::sim reads. Thread-safe.
#include "os/media/Media.h"

namespace os::media {
void record(sim::Event event);
}  // namespace os::media
