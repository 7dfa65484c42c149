// The one HTTP client of the application, over libcurl: every request to the vendor service
// goes through it. Bodies are streamed to the caller piece by piece, a cancel hook stops a
// request within a tenth of a second even while the server sends nothing, and the outcome
// tells a time-out, a failed connection and an answer with an error status apart.
//
// Time limits: libcurl keeps the connect limit; the others are timers of our own, checked at
// least every 100 ms. libcurl's low-speed options average the speed over a window and do not
// give "each wait for more of the body at most N seconds" (measured), so the body gap is ours.
//
// Redirects are followed only when the request asks for them, to https addresses (or http when
// the request's own address is http), and the account key never goes along to another host.
// Every libcurl option a request needs must take: an older libcurl that does not know one (the
// redirect protocols, say) fails the request rather than sending it without that protection.
//
// A request may cap its body (ClientRequest::max_body): a larger Content-Length ends it when the
// head arrives, and a body without one is counted as it arrives, so an answer read whole never
// grows past its cap in memory. fetch() reads the body whole and needs a cap.
//
// Typical use (a streamed download; fetch() collects a small body instead):
//
//   GD_TRY(client, HttpClient::create(pack_client_settings()));
//   HttpHandlers handlers;
//   handlers.on_body = [&](std::string_view piece) { return write(piece); };
//   handlers.cancelled = [] { return stop_requested(); };
//   HttpOutcome out = client.send({.url = url}, handlers);
//   if (out.error == HttpError::cancelled) ...  // the cancel hook stopped it
//   else if (!out.head_arrived) ...  // no answer: timed out, or no connection
//   else if (out.error_status()) ...  // an answer with a status from 400 to 599
//   else if (!out.ok()) ...  // the body did not arrive whole
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace gd {

// Time limits of one client; zero means no limit.
struct HttpLimits {
  // From the start of the request until the whole answer, body included, has arrived.
  std::chrono::milliseconds whole{0};
  // Establishing the connection: name lookup, TCP and TLS.
  std::chrono::milliseconds connect{0};
  // From the start of the request until the answer's head (status line and headers) has arrived.
  std::chrono::milliseconds head{0};
  // Each wait for more of the body once the head has arrived, counted afresh after every piece;
  // the time the caller spends with a piece (writing it to disk, say) does not count.
  std::chrono::milliseconds body_gap{0};
  // A floor under the body's speed: from the head on, each span of `floor_window` must bring
  // at least `floor_bytes` bytes of body. A server that keeps the connection alive with a byte
  // now and then (never long enough apart for the gap limit) is cut off by this one.
  std::uint64_t floor_bytes = 0;
  std::chrono::milliseconds floor_window{0};
};

struct HttpClientSettings {
  HttpLimits limits{};
  // A PEM file of certificates to trust instead of the system's; empty: the system's. Only tests
  // set it, to reach a server with a certificate made for the test.
  std::string ca_file{};
};

struct ClientRequest {
  std::string method = "GET";
  std::string url{};
  // Extra request headers, sent as given ("authorization", "Bearer gd_...").
  std::vector<std::pair<std::string, std::string>> headers{};
  // The request body; sent for POST (also when empty) and for any method when not empty.
  std::string body{};
  // How many redirects (a 3xx answer with a Location) are followed before giving up; 0 follows
  // none and hands the 3xx answer over as it is. A redirect leads only to an https address, or
  // to an http one when this request's own address is http (a local test service); an
  // authorization header is not sent on to another host, port or scheme. Heads and bodies of
  // the redirects themselves are not handed to the handlers, and following too many, or one to
  // another scheme, ends the request without an answer (HttpError::failed).
  int max_redirects = 0;
  // The largest body taken, in bytes; 0 takes any size (a body the caller streams to disk). A
  // final answer whose Content-Length is larger ends the request when its head arrives, before
  // any of the body; a body that passes the cap while it arrives (chunked, or sent without a
  // length) ends it before the piece that passes it is handed over. Either is
  // HttpError::too_large, with the head arrived. A HEAD request's Content-Length is not checked.
  std::uint64_t max_body = 0;
};

// The head of the final answer (informational 1xx heads are skipped).
struct HttpHead {
  int status = 0;
  // Header names in lower case, values without surrounding white space, in the order received.
  std::vector<std::pair<std::string, std::string>> headers;

  // The first header of that name (compared in lower case), or nothing.
  std::optional<std::string> header(std::string_view name) const;
};

// How a request ended.
enum class HttpError {
  none,       // the whole answer arrived, whatever its status
  timed_out,  // a time limit ran out (see HttpOutcome::limit), or the system reported a time-out
  failed,     // no connection, a refused certificate, or the connection broke before the end
  cancelled,  // the cancel hook asked to stop
  stopped,    // the caller's head or body handler asked to stop
  too_large,  // the body is larger than the request's max_body
};

// Which limit ran out, for a time-out.
enum class HttpLimit { none, whole, connect, head, body_gap, floor, system };

struct HttpOutcome {
  HttpError error = HttpError::none;
  HttpLimit limit = HttpLimit::none;
  // Whether the final answer's head arrived; `head` holds it only then.
  bool head_arrived = false;
  HttpHead head;
  // Body bytes received.
  std::uint64_t body_bytes = 0;
  // libcurl's own words for a failure, or ours for a limit; for diagnostics, never shown.
  std::string detail;

  bool ok() const { return error == HttpError::none; }
  bool timed_out() const { return error == HttpError::timed_out; }
  bool too_large() const { return error == HttpError::too_large; }
  // The head arrived with a status from 400 to 599.
  bool error_status() const { return head_arrived && head.status >= 400 && head.status <= 599; }
  // The head arrived with a status from 200 to 299.
  bool success_status() const { return head_arrived && head.status >= 200 && head.status <= 299; }
};

// An outcome with the whole body collected (as much of it as arrived).
struct ClientResponse {
  HttpOutcome outcome;
  std::string body;
};

// What the caller does with the answer as it arrives. Every member is optional. The handlers
// run on the thread that called send(), one after another.
struct HttpHandlers {
  // Once, when the final answer's head has arrived; false stops the request (HttpError::stopped).
  std::function<bool(const HttpHead&)> on_head{};
  // Each piece of the body in order, as libcurl delivers it (at most 16 KiB); the next piece is
  // not read before this returns. False stops the request (HttpError::stopped).
  std::function<bool(std::string_view)> on_body{};
  // Polled at least every 100 ms while the request runs, also while nothing arrives, and before
  // every piece is handed over; true cancels the request (HttpError::cancelled).
  std::function<bool()> cancelled{};
};

class HttpClient {
 public:
  // A client with these settings, or the client's own text when one cannot be made.
  static Result<HttpClient> create(HttpClientSettings settings = {});

  // Sends the request and hands its answer to the handlers; returns how it ended. Safe to call
  // from several threads at once on the same client (or its copies); open connections are kept
  // between calls and reused. Only http and https addresses are fetched; redirects are
  // followed only as ClientRequest::max_redirects says.
  HttpOutcome send(const ClientRequest& request, const HttpHandlers& handlers = {}) const;

  // Sends the request and collects the whole body in memory, at most request.max_body bytes. A
  // request without a cap (max_body 0) is not sent: it fails at once (HttpError::failed).
  ClientResponse fetch(const ClientRequest& request,
                       const std::function<bool()>& cancelled = {}) const;

  const HttpClientSettings& settings() const { return settings_; }

 private:
  struct Pool;
  HttpClient(HttpClientSettings settings, std::shared_ptr<Pool> pool)
      : settings_(std::move(settings)), pool_(std::move(pool)) {}

  HttpClientSettings settings_;
  std::shared_ptr<Pool> pool_;
};

}  // namespace gd
