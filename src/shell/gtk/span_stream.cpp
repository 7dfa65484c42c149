// A GInputStream over an open file span, so WebKit reads a large file as it consumes it.
#include "shell/gtk/span_stream.h"

namespace {

struct GdSpanStream {
  GInputStream parent_instance;
  std::shared_ptr<gd::FileSpan>* span;
  guint64 at;
};

struct GdSpanStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(GdSpanStream, gd_span_stream, G_TYPE_INPUT_STREAM)

// Runs on whichever thread GIO reads on; pread at an explicit offset needs no lock.
gssize gd_span_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable*,
                           GError** error) {
  auto* self = reinterpret_cast<GdSpanStream*>(stream);
  long n = (*self->span)->read_at(self->at, static_cast<char*>(buffer), count);
  if (n < 0) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "The file could not be read.");
    return -1;
  }
  self->at += static_cast<guint64>(n);
  return n;
}

gboolean gd_span_stream_close(GInputStream*, GCancellable*, GError**) { return TRUE; }

void gd_span_stream_finalize(GObject* object) {
  auto* self = reinterpret_cast<GdSpanStream*>(object);
  delete self->span;
  self->span = nullptr;
  G_OBJECT_CLASS(gd_span_stream_parent_class)->finalize(object);
}

void gd_span_stream_class_init(GdSpanStreamClass* klass) {
  G_INPUT_STREAM_CLASS(klass)->read_fn = gd_span_stream_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = gd_span_stream_close;
  G_OBJECT_CLASS(klass)->finalize = gd_span_stream_finalize;
}

void gd_span_stream_init(GdSpanStream* self) {
  self->span = nullptr;
  self->at = 0;
}

}  // namespace

namespace gd {

GInputStream* new_span_stream(std::shared_ptr<FileSpan> span) {
  auto* self = static_cast<GdSpanStream*>(g_object_new(gd_span_stream_get_type(), nullptr));
  self->span = new std::shared_ptr<FileSpan>(std::move(span));
  return G_INPUT_STREAM(self);
}

}  // namespace gd
