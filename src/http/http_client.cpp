// The one HTTP client of the application, over libcurl's multi interface so that our own
// timers and the cancel hook are checked while libcurl waits on the network.
#include "http/http_client.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

#include "core/text.h"

namespace gd {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often the cancel hook and the timers are looked at while nothing happens.
constexpr milliseconds kPollStep{100};
// Idle multi handles (each with its open connections) kept per client for reuse.
constexpr size_t kMaxIdle = 4;

// libcurl, loaded by the first request. Linked at start-up it would load its TLS, LDAP and SSH
// libraries with it, whose load-time set-up costs the application's process several megabytes
// before anything is fetched; most runs never fetch anything.
struct CurlLibrary {
  CURLcode (*global_init)(long);
  const char* (*easy_strerror)(CURLcode);
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL*);
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  CURLM* (*multi_init)();
  CURLMcode (*multi_cleanup)(CURLM*);
  CURLMcode (*multi_add_handle)(CURLM*, CURL*);
  CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
  CURLMcode (*multi_perform)(CURLM*, int*);
  CURLMcode (*multi_poll)(CURLM*, curl_waitfd*, unsigned int, int, int*);
  CURLMsg* (*multi_info_read)(CURLM*, int*);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
};

// The library with its global set-up done, or why it cannot be had. Loaded once; safe from any
// thread.
struct LoadedCurl {
  CurlLibrary api{};
  std::string error;
};

const LoadedCurl& loaded_curl() {
  static const LoadedCurl loaded = [] {
    LoadedCurl out;
    void* handle = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = ::dlerror();
      out.error = std::string("Could not start the HTTP client: ") + (why ? why : "no libcurl");
      return out;
    }
    bool complete = true;
    auto symbol = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(handle, name));
      complete = complete && fn != nullptr;
    };
    CurlLibrary& c = out.api;
    symbol(c.global_init, "curl_global_init");
    symbol(c.easy_strerror, "curl_easy_strerror");
    symbol(c.easy_init, "curl_easy_init");
    symbol(c.easy_cleanup, "curl_easy_cleanup");
    symbol(c.easy_setopt, "curl_easy_setopt");
    symbol(c.easy_getinfo, "curl_easy_getinfo");
    symbol(c.multi_init, "curl_multi_init");
    symbol(c.multi_cleanup, "curl_multi_cleanup");
    symbol(c.multi_add_handle, "curl_multi_add_handle");
    symbol(c.multi_remove_handle, "curl_multi_remove_handle");
    symbol(c.multi_perform, "curl_multi_perform");
    symbol(c.multi_poll, "curl_multi_poll");
    symbol(c.multi_info_read, "curl_multi_info_read");
    symbol(c.slist_append, "curl_slist_append");
    symbol(c.slist_free_all, "curl_slist_free_all");
    if (!complete) {
      out.error = "Could not start the HTTP client: the installed libcurl is too old";
    } else if (CURLcode code = c.global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
      out.error = std::string("Could not start the HTTP client: ") + c.easy_strerror(code);
    }
    return out;
  }();
  return loaded;
}

// The loaded library; only once loaded_curl() has answered without an error.
const CurlLibrary& curl() { return loaded_curl().api; }

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Owning handles for what libcurl hands over, each released with the matching call of the
// loaded library when it goes.
template <auto Member>
struct CurlRelease {
  template <class T>
  void operator()(T* p) const {
    (curl().*Member)(p);
  }
};
using EasyHandle = std::unique_ptr<CURL, CurlRelease<&CurlLibrary::easy_cleanup>>;
using MultiHandle = std::unique_ptr<CURLM, CurlRelease<&CurlLibrary::multi_cleanup>>;
using HeaderList = std::unique_ptr<curl_slist, CurlRelease<&CurlLibrary::slist_free_all>>;

// An easy handle added to a multi handle, taken out of it again when this goes (before either
// handle is released).
class Attachment {
 public:
  Attachment(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) {
    curl().multi_add_handle(multi_, easy_);
  }
  ~Attachment() { curl().multi_remove_handle(multi_, easy_); }
  Attachment(const Attachment&) = delete;
  Attachment& operator=(const Attachment&) = delete;

 private:
  CURLM* multi_;
  CURL* easy_;
};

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
  // The request's body cap (0: none), and whether its Content-Length is checked against it.
  std::uint64_t max_body = 0;
  bool head_only = false;
  // The span the speed floor is measured over: its start and the body bytes received by then.
  Clock::time_point floor_from;
  std::uint64_t floor_base = 0;
  bool stopped = false;    // a handler asked to stop
  bool cancelled = false;  // the cancel hook asked to stop
  bool too_large = false;  // the body is larger than the cap
};

// The value of a Content-Length header, or nothing when it is not a plain decimal number.
std::optional<std::uint64_t> content_length(const HttpHead& head) {
  auto value = head.header("content-length");
  if (!value || value->empty() || value->size() > 19) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : *value) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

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
  if (t.max_body > 0 && !t.head_only) {
    if (auto length = content_length(t.outcome.head); length && *length > t.max_body) {
      t.too_large = true;
      return 0;
    }
  }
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
  if (t.max_body > 0 && n > t.max_body - t.outcome.body_bytes) {
    t.too_large = true;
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

// Sets the options of one easy handle, keeping libcurl's word on the first one it refuses; the
// rest are then not set, and the request is not sent.
class Options {
 public:
  explicit Options(CURL* easy) : easy_(easy) {}

  template <class Value>
  void set(CURLoption option, Value value) {
    if (refused_) return;
    if (CURLcode code = curl().easy_setopt(easy_, option, value); code != CURLE_OK)
      refused_ = fmt("libcurl refused option {}: {}", std::to_string(static_cast<int>(option)),
                     curl().easy_strerror(code));
  }
  const std::optional<std::string>& refused() const { return refused_; }

 private:
  CURL* easy_;
  std::optional<std::string> refused_;
};

// The request's headers as libcurl takes them; nothing when the list cannot be made.
std::optional<HeaderList> header_list(const ClientRequest& request) {
  HeaderList list;
  for (const auto& [name, value] : request.headers) {
    curl_slist* head = curl().slist_append(list.get(), (name + ": " + value).c_str());
    if (!head) return std::nullopt;
    (void)list.release();  // the same list, one longer (or a new one when it was empty)
    list.reset(head);
  }
  return list;
}

// The address, protocols, callbacks, headers, connect limit, certificates and redirects.
void set_transport(Options& o, const ClientRequest& request, const HttpClientSettings& settings,
                   Transfer* t, char* errbuf, curl_slist* headers) {
  o.set(CURLOPT_URL, request.url.c_str());
  o.set(CURLOPT_NOSIGNAL, 1L);
  o.set(CURLOPT_PROTOCOLS_STR, "http,https");
  o.set(CURLOPT_ERRORBUFFER, errbuf);
  // Heads of a proxy's CONNECT answer are not the server's answer.
  o.set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  o.set(CURLOPT_HEADERFUNCTION, on_header_line);
  o.set(CURLOPT_HEADERDATA, t);
  o.set(CURLOPT_WRITEFUNCTION, on_body_piece);
  o.set(CURLOPT_WRITEDATA, t);
  if (headers) o.set(CURLOPT_HTTPHEADER, headers);
  if (settings.limits.connect.count() > 0)
    o.set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.limits.connect.count()));
  if (!settings.ca_file.empty()) o.set(CURLOPT_CAINFO, settings.ca_file.c_str());
  if (request.max_redirects > 0) {
    // Never from https down to http; a plain http address (a local test service) may go on
    // to http. libcurl keeps an authorization header from another host, port or scheme.
    const bool plain = lower(std::string_view(request.url).substr(0, 5)) == "http:";
    o.set(CURLOPT_FOLLOWLOCATION, 1L);
    o.set(CURLOPT_MAXREDIRS, static_cast<long>(request.max_redirects));
    o.set(CURLOPT_REDIR_PROTOCOLS_STR, plain ? "http,https" : "https");
    o.set(CURLOPT_UNRESTRICTED_AUTH, 0L);
  }
}

// The method, and the body for POST or any method that carries one.
void set_method(Options& o, const ClientRequest& request) {
  if (request.method == "GET") {
    o.set(CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    o.set(CURLOPT_NOBODY, 1L);
  } else {
    if (request.method != "POST") o.set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.method == "POST" || !request.body.empty()) {
    o.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    o.set(CURLOPT_POSTFIELDS, request.body.data());
    if (request.method != "POST") o.set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
}

// Looks at our own time limits once; marks the one that ran out on the outcome, or shortens
// `wait` to when the nearest one would.
void check_limits(Transfer& t, const HttpLimits& limits, Clock::time_point start,
                  Clock::time_point now, milliseconds& wait) {
  auto check = [&](milliseconds limit, Clock::time_point from, HttpLimit which, const char* what) {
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
    return;
  }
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
    auto left = std::chrono::duration_cast<milliseconds>(t.floor_from + limits.floor_window - now);
    wait = std::min(wait, std::max(left, milliseconds(1)));
  }
}

// Drives the request until libcurl is done with it, the cancel hook asks to stop or one of our
// limits runs out (marked on the outcome). Answers libcurl's result, CURLE_OK when it did not
// finish.
CURLcode run_transfer(CURLM* multi, CURL* easy, Transfer& t, const HttpLimits& limits) {
  const Clock::time_point start = Clock::now();
  t.last_data = start;
  for (;;) {
    int running = 0;
    curl().multi_perform(multi, &running);
    int queued = 0;
    std::optional<CURLcode> done;
    while (CURLMsg* msg = curl().multi_info_read(multi, &queued))
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) done = msg->data.result;
    if (done) return *done;

    if (t.handlers->cancelled && t.handlers->cancelled()) {
      t.cancelled = true;
      return CURLE_OK;
    }
    milliseconds wait = kPollStep;
    check_limits(t, limits, start, Clock::now(), wait);
    if (t.outcome.limit != HttpLimit::none) {
      t.outcome.error = HttpError::timed_out;
      return CURLE_OK;
    }
    curl().multi_poll(multi, nullptr, 0, static_cast<int>(std::max<long long>(1, ms(wait))),
                      nullptr);
  }
}

// Tells the outcome how the request ended, from our own flags and libcurl's result.
void settle_outcome(Transfer& t, CURLcode code, CURL* easy, const char* errbuf) {
  if (t.outcome.error == HttpError::timed_out) {
    // Set by our own timers.
  } else if (t.cancelled) {
    t.outcome.error = HttpError::cancelled;
    t.outcome.detail = "cancelled";
  } else if (t.too_large) {
    t.outcome.error = HttpError::too_large;
    t.outcome.detail = fmt("The body is larger than {} bytes", std::to_string(t.max_body));
  } else if (t.stopped) {
    t.outcome.error = HttpError::stopped;
    t.outcome.detail = "stopped by the caller";
  } else if (code != CURLE_OK) {
    long os_errno = 0;
    curl().easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno);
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
    t.outcome.detail = errbuf[0] ? errbuf : curl().easy_strerror(code);
  }
}

HttpOutcome failed_outcome(std::string detail) {
  HttpOutcome out;
  out.error = HttpError::failed;
  out.detail = std::move(detail);
  return out;
}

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
  std::vector<MultiHandle> idle;

  MultiHandle take() {
    {
      std::lock_guard lock(mutex);
      if (!idle.empty()) {
        MultiHandle m = std::move(idle.back());
        idle.pop_back();
        return m;
      }
    }
    return MultiHandle(curl().multi_init());
  }
  void give_back(MultiHandle m) {
    std::lock_guard lock(mutex);
    if (idle.size() < kMaxIdle) idle.push_back(std::move(m));
  }
};

// libcurl and its TLS library are started by the first request, not here: a client is made at
// start-up for services that may never be called, and starting TLS maps and initialises
// several megabytes of the process.
Result<HttpClient> HttpClient::create(HttpClientSettings settings) {
  if (!settings.ca_file.empty() && ::access(settings.ca_file.c_str(), R_OK) != 0)
    return fail(
        fmt("Could not read the certificates in {}: {}", settings.ca_file, os_error_text(errno)));
  return HttpClient(std::move(settings), std::make_shared<Pool>());
}

HttpOutcome HttpClient::send(const ClientRequest& request, const HttpHandlers& handlers) const {
  if (const std::string& error = loaded_curl().error; !error.empty()) return failed_outcome(error);
  MultiHandle multi = pool_->take();
  EasyHandle easy(curl().easy_init());
  std::optional<HeaderList> headers = header_list(request);
  if (!multi || !easy || !headers) return failed_outcome("out of memory");

  Transfer t;
  t.handlers = &handlers;
  t.max_body = request.max_body;
  t.head_only = request.method == "HEAD";
  t.follows = request.max_redirects > 0;
  char errbuf[CURL_ERROR_SIZE] = {0};
  Options options(easy.get());
  set_transport(options, request, settings_, &t, errbuf, headers->get());
  set_method(options, request);
  if (options.refused()) return failed_outcome(*options.refused());

  {
    Attachment attached(multi.get(), easy.get());
    const CURLcode code = run_transfer(multi.get(), easy.get(), t, settings_.limits);
    settle_outcome(t, code, easy.get(), errbuf);
  }
  easy.reset();
  pool_->give_back(std::move(multi));
  return t.outcome;
}

ClientResponse HttpClient::fetch(const ClientRequest& request,
                                 const std::function<bool()>& cancelled) const {
  ClientResponse response;
  if (request.max_body == 0) {
    response.outcome = failed_outcome("A body read whole needs a size cap");
    return response;
  }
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
