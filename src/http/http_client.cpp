// The one HTTP client of the application, over libcurl's multi interface so that our own
// timers and the cancel hook are checked while libcurl waits on the network.
#include "http/http_client.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <mutex>

#include "core/text.h"

namespace gd {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often the cancel hook and the timers are looked at while nothing happens.
constexpr milliseconds kPollStep{100};
// Idle multi handles (each with its open connections) kept per client for reuse.
constexpr size_t kMaxIdle = 4;

CURLcode global_init_code() {
  static CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  return code;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The state of one request, shared with libcurl's callbacks.
struct Transfer {
  const HttpHandlers* handlers = nullptr;
  HttpOutcome outcome;
  // The head being read: its status and headers, final once the blank line arrives.
  HttpHead pending;
  Clock::time_point last_data;
  // Whether libcurl follows redirects: then a redirect's head is not the answer (and one past
  // the last allowed ends the request without an answer).
  bool follows = false;
  // The span the speed floor is measured over: its start and the body bytes received by then.
  Clock::time_point floor_from;
  std::uint64_t floor_base = 0;
  bool stopped = false;    // a handler asked to stop
  bool cancelled = false;  // the cancel hook asked to stop
};

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

  if (line.substr(0, 5) == "HTTP/") {
    // A status line starts a new head: an informational one, or the final answer's.
    t.pending = HttpHead{};
    auto space = line.find(' ');
    if (space != std::string_view::npos) {
      int status = 0;
      for (size_t i = space + 1;
           i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i)
        status = status * 10 + (line[i] - '0');
      t.pending.status = status;
    }
    return n;
  }
  if (!line.empty()) {
    auto colon = line.find(':');
    if (colon != std::string_view::npos)
      t.pending.headers.emplace_back(lower(line.substr(0, colon)),
                                     std::string(trim_ascii(line.substr(colon + 1))));
    return n;
  }
  // The blank line ends a head; a 1xx head is followed by the real one, and so is a redirect
  // that libcurl follows.
  if (t.pending.status < 200 || t.outcome.head_arrived) return n;
  if (t.follows && t.pending.status >= 300 && t.pending.status <= 399 &&
      t.pending.header("location")) {
    t.pending = HttpHead{};
    return n;
  }
  t.outcome.head_arrived = true;
  t.outcome.head = std::move(t.pending);
  t.pending = HttpHead{};
  if (t.handlers->on_head && !t.handlers->on_head(t.outcome.head)) {
    t.stopped = true;
    return 0;
  }
  t.last_data = Clock::now();
  t.floor_from = t.last_data;
  return n;
}

size_t on_body_piece(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  // The body of an answer that is not the final one (a redirect's) is nobody's.
  if (!t.outcome.head_arrived) return n;
  if (t.handlers->cancelled && t.handlers->cancelled()) {
    t.cancelled = true;
    return CURL_WRITEFUNC_ERROR;
  }
  t.outcome.body_bytes += n;
  if (t.handlers->on_body && !t.handlers->on_body(std::string_view(data, n))) {
    t.stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  // The gap to the next piece starts now, after the caller has dealt with this one.
  t.last_data = Clock::now();
  return n;
}

long long ms(milliseconds d) { return static_cast<long long>(d.count()); }

}  // namespace

std::optional<std::string> HttpHead::header(std::string_view name) const {
  const std::string wanted = lower(name);
  for (const auto& [key, value] : headers)
    if (key == wanted) return value;
  return std::nullopt;
}

// Idle multi handles of one client and its copies; each keeps its open connections.
struct HttpClient::Pool {
  std::mutex mutex;
  std::vector<CURLM*> idle;

  ~Pool() {
    for (CURLM* m : idle) curl_multi_cleanup(m);
  }
  CURLM* take() {
    {
      std::lock_guard lock(mutex);
      if (!idle.empty()) {
        CURLM* m = idle.back();
        idle.pop_back();
        return m;
      }
    }
    return curl_multi_init();
  }
  void give_back(CURLM* m) {
    {
      std::lock_guard lock(mutex);
      if (idle.size() < kMaxIdle) {
        idle.push_back(m);
        return;
      }
    }
    curl_multi_cleanup(m);
  }
};

Result<HttpClient> HttpClient::create(HttpClientSettings settings) {
  if (CURLcode code = global_init_code(); code != CURLE_OK)
    return fail(std::string("Could not start the HTTP client: ") + curl_easy_strerror(code));
  if (!settings.ca_file.empty() && ::access(settings.ca_file.c_str(), R_OK) != 0)
    return fail(
        fmt("Could not read the certificates in {}: {}", settings.ca_file, os_error_text(errno)));
  auto pool = std::make_shared<Pool>();
  CURLM* first = curl_multi_init();
  if (!first) return fail("Could not start the HTTP client: out of memory");
  pool->idle.push_back(first);
  return HttpClient(std::move(settings), std::move(pool));
}

HttpOutcome HttpClient::send(const ClientRequest& request, const HttpHandlers& handlers) const {
  Transfer t;
  t.handlers = &handlers;

  CURLM* multi = pool_->take();
  CURL* easy = curl_easy_init();
  if (!multi || !easy) {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    t.outcome.error = HttpError::failed;
    t.outcome.detail = "out of memory";
    return t.outcome;
  }

  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers)
    headers = curl_slist_append(headers, (name + ": " + value).c_str());

  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
  // Heads of a proxy's CONNECT answer are not the server's answer.
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header_line);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body_piece);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  if (headers) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  if (settings_.limits.connect.count() > 0)
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(settings_.limits.connect.count()));
  if (!settings_.ca_file.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, settings_.ca_file.c_str());
  if (request.max_redirects > 0) {
    // Never from https down to http; a plain http address (a local test service) may go on
    // to http. libcurl keeps an authorization header from another host, port or scheme.
    const bool plain = lower(std::string_view(request.url).substr(0, 5)) == "http:";
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(request.max_redirects));
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, plain ? "http,https" : "https");
    curl_easy_setopt(easy, CURLOPT_UNRESTRICTED_AUTH, 0L);
    t.follows = true;
  }

  if (request.method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    if (request.method != "POST")
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.method == "POST" || !request.body.empty()) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
    if (request.method != "POST")
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  const auto& limits = settings_.limits;
  const Clock::time_point start = Clock::now();
  t.last_data = start;
  curl_multi_add_handle(multi, easy);

  CURLcode code = CURLE_OK;
  bool finished = false;
  for (;;) {
    int running = 0;
    curl_multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
        finished = true;
        code = msg->data.result;
      }
    }
    if (finished) break;

    if (handlers.cancelled && handlers.cancelled()) {
      t.cancelled = true;
      break;
    }
    const Clock::time_point now = Clock::now();
    milliseconds wait = kPollStep;
    auto check = [&](milliseconds limit, Clock::time_point from, HttpLimit which,
                     const char* what) {
      if (limit.count() <= 0 || t.outcome.limit != HttpLimit::none) return;
      auto spent = std::chrono::duration_cast<milliseconds>(now - from);
      if (spent >= limit) {
        t.outcome.limit = which;
        t.outcome.detail = fmt("{} after {} ms", what, std::to_string(ms(spent)));
      } else {
        wait = std::min(wait, limit - spent);
      }
    };
    check(limits.whole, start, HttpLimit::whole, "The whole request took too long");
    if (!t.outcome.head_arrived) {
      check(limits.head, start, HttpLimit::head, "No answer head");
    } else {
      check(limits.body_gap, t.last_data, HttpLimit::body_gap, "No more of the body");
      if (limits.floor_window.count() > 0 && now - t.floor_from >= limits.floor_window) {
        // A span is over: it brought enough, and the next one starts, or the body is too slow.
        if (t.outcome.body_bytes - t.floor_base >= limits.floor_bytes) {
          t.floor_from = now;
          t.floor_base = t.outcome.body_bytes;
        } else if (t.outcome.limit == HttpLimit::none) {
          t.outcome.limit = HttpLimit::floor;
          t.outcome.detail =
              fmt("Fewer than {} bytes of the body in {} ms", std::to_string(limits.floor_bytes),
                  std::to_string(ms(limits.floor_window)));
        }
      }
      if (limits.floor_window.count() > 0 && t.outcome.limit == HttpLimit::none) {
        auto left =
            std::chrono::duration_cast<milliseconds>(t.floor_from + limits.floor_window - now);
        wait = std::min(wait, std::max(left, milliseconds(1)));
      }
    }
    if (t.outcome.limit != HttpLimit::none) {
      t.outcome.error = HttpError::timed_out;
      break;
    }
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::max<long long>(1, ms(wait))), nullptr);
  }

  if (t.outcome.error == HttpError::timed_out) {
    // Set by our own timers above.
  } else if (t.cancelled) {
    t.outcome.error = HttpError::cancelled;
    t.outcome.detail = "cancelled";
  } else if (t.stopped) {
    t.outcome.error = HttpError::stopped;
    t.outcome.detail = "stopped by the caller";
  } else if (code != CURLE_OK) {
    long os_errno = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno);
    if (code == CURLE_OPERATION_TIMEDOUT) {
      // libcurl only keeps the connect limit; the others are ours.
      t.outcome.error = HttpError::timed_out;
      t.outcome.limit = HttpLimit::connect;
    } else if (os_errno == ETIMEDOUT) {
      t.outcome.error = HttpError::timed_out;
      t.outcome.limit = HttpLimit::system;
    } else {
      t.outcome.error = HttpError::failed;
    }
    t.outcome.detail = errbuf[0] ? errbuf : curl_easy_strerror(code);
  }

  curl_multi_remove_handle(multi, easy);
  curl_easy_cleanup(easy);
  curl_slist_free_all(headers);
  pool_->give_back(multi);
  return t.outcome;
}

ClientResponse HttpClient::fetch(const ClientRequest& request,
                                 const std::function<bool()>& cancelled) const {
  ClientResponse response;
  HttpHandlers handlers;
  handlers.on_body = [&response](std::string_view piece) {
    response.body.append(piece);
    return true;
  };
  handlers.cancelled = cancelled;
  response.outcome = send(request, handlers);
  return response;
}

}  // namespace gd
