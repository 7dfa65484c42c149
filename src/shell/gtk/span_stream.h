// A GInputStream over an open file span, so WebKit reads a large file as it consumes it.
#pragma once

#include <gio/gio.h>

#include <memory>

#include "core/file_span.h"

namespace gd {

// A new stream (full reference) that yields the span's bytes in order.
GInputStream* new_span_stream(std::shared_ptr<FileSpan> span);

}  // namespace gd
