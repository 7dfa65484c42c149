// A fake vendor service for tests: an in-process cpp-httplib server on 127.0.0.1.
#include "support/fake_vendor.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <stdexcept>

#if defined(__SANITIZE_THREAD__)
// The system's cpp-httplib is not built for ThreadSanitizer, which therefore cannot see how the
// library publishes its own lazily built statics to its worker threads, and reports races inside
// it that involve none of our code.
extern "C" const char* __tsan_default_suppressions() { return "race:libcpp-httplib.so\n"; }
#endif

namespace gdtest {
namespace {

// The longest any stall, held head or wait_for_stall() lasts when nothing releases it, so a test
// that never calls release() goes on after a minute instead of hanging.
constexpr std::chrono::minutes kSafetyNet{1};

// A P-256 key and a self-signed certificate for the address 127.0.0.1, valid for a day.
struct TestCertificate {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;

  // The steps run in an order that signing needs: key, version value 2, serial, validity from a
  // minute ago to a day ahead, public key, names, extensions, and the signature last, since it
  // covers every field set before it; any failure throws.
  TestCertificate() {
    key = EVP_EC_gen("P-256");
    cert = X509_new();
    if (!key || !cert) throw std::runtime_error("could not make a test key");
    X509_set_version(cert, 2);
    // random_device yields an unsigned int; shifting it right by one keeps the serial non-negative
    // and within a long even where long has 32 bits.
    ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(std::random_device{}() >> 1));
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Glimmerdeck test"), -1, -1,
                               0);
    // The subject name is also made the issuer, so the certificate names itself as its signer.
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                              std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
      if (!ext) throw std::runtime_error("could not make a certificate extension");
      X509_add_ext(cert, ext, -1);
      // X509_add_ext keeps its own copy, so the extension made in each round is freed here.
      X509_EXTENSION_free(ext);
    }
    if (X509_sign(cert, key, EVP_sha256()) == 0) throw std::runtime_error("could not sign");
  }
  ~TestCertificate() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
  void write_pem(const std::filesystem::path& path) const {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f || PEM_write_X509(f, cert) != 1)
      throw std::runtime_error("could not write the certificate");
    std::fclose(f);
  }
};

}  // namespace

// Scans the headers in the order received and returns the first whose name matches under
// strcasecmp, so "content-type" finds "Content-Type".
std::optional<std::string> FakeRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (::strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  return std::nullopt;
}

// Holds either an httplib::Server or an httplib::SSLServer behind one pointer, keeping httplib out
// of the header.
struct FakeVendor::Server {
  std::unique_ptr<httplib::Server> http;
};

// An https fake first makes a private folder with mkdtemp, writes the PEM there and builds the SSL
// server from the same key and certificate; each method and any path (".*") goes to handle().
FakeVendor::FakeVendor(Scheme scheme) : server_(std::make_unique<Server>()), scheme_(scheme) {
  if (scheme == Scheme::https) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "gd-fake-vendor-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    cert_dir_ = pattern;
    ca_file_ = cert_dir_ / "fake-vendor.pem";
    TestCertificate made;
    made.write_pem(ca_file_);
    server_->http = std::make_unique<httplib::SSLServer>(made.cert, made.key);
  } else {
    server_->http = std::make_unique<httplib::Server>();
  }
  auto& http = *server_->http;
  // handle() takes untyped pointers so that the header needs no httplib types.
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    handle(&req, &res);
  };
  http.Get(".*", handler);
  http.Post(".*", handler);
  http.Put(".*", handler);
  http.Delete(".*", handler);
  http.Patch(".*", handler);
  // A port not above zero is taken as a failure to bind.
  port_ = http.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the fake vendor could not listen");
  // listen_after_bind() runs the accept loop on thread_ until stop() is called in the destructor.
  thread_ = std::thread([this] { server_->http->listen_after_bind(); });
  // A stop() before the server loop runs would be lost, and the loop would then never end.
  while (!server_->http->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// closing_ is set and announced before stop(), so that every handler waiting in a stall, a head
// delay, a trickle pause or an endless body wakes and gives up its connection rather than holding
// it for up to a minute.
FakeVendor::~FakeVendor() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  server_->http->stop();
  if (thread_.joinable()) thread_.join();
  // Only an https fake has a certificate folder; errors are caught in ec so the destructor never
  // throws.
  if (!cert_dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(cert_dir_, ec);
  }
}

std::string FakeVendor::url() const {
  return std::string(scheme_ == Scheme::https ? "https" : "http") +
         "://127.0.0.1:" + std::to_string(port_);
}

// Keyed by the exact method and path, so a second answer for the same pair replaces the first; a
// request already being answered keeps the copy it took.
void FakeVendor::answer(const std::string& method, const std::string& path, FakeAnswer answer) {
  std::lock_guard lock(mutex_);
  answers_[{method, path}] = std::move(answer);
}

void FakeVendor::clear_answers() {
  std::lock_guard lock(mutex_);
  answers_.clear();
}

// released_ ends current and later stalls; bumping releases_ also ends stalls that began before
// this call even if hold_again() clears released_ right after.
void FakeVendor::release() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
    ++releases_;
  }
  changed_.notify_all();
}

// Stalls already woken by a release stay ended; later ones see released_ false and wait for
// releases_ to change, that is, for the next release().
void FakeVendor::hold_again() {
  std::lock_guard lock(mutex_);
  released_ = false;
}

// Counts every stall since the fake began, not since the last call: after one request has stalled,
// waiting for a second one needs count 2. It returns without a result on time-out or at the fake's
// end.
void FakeVendor::wait_for_stall(int count) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, kSafetyNet, [&] { return stalls_ >= count || closing_; });
}

// A copy taken under the lock, so the test can read it while handlers go on appending.
std::vector<FakeRequest> FakeVendor::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> FakeVendor::paths() const {
  std::vector<std::string> out;
  for (const auto& r : requests()) out.push_back(r.path);
  return out;
}

// Counts the stall and notifies so wait_for_stall() wakes, then waits until released_, a release()
// newer than its start (e.g. releases_ 3 at the start, 4 after a release), or closing. A time-out
// also returns true, so the caller carries on as if released.
bool FakeVendor::stall(std::chrono::milliseconds at_most) {
  std::unique_lock lock(mutex_);
  ++stalls_;
  const int releases_at_start = releases_;
  changed_.notify_all();
  changed_.wait_for(lock, at_most,
                    [&] { return released_ || releases_ != releases_at_start || closing_; });
  return !closing_;
}

// The request is recorded and announced before any delay or stall, and the answer is copied under
// the lock, so later answer() calls do not change a response in progress; an unknown method and
// path get 404 as text/plain.
void FakeVendor::handle(const void* request, void* response) {
  const auto& req = *static_cast<const httplib::Request*>(request);
  auto& res = *static_cast<httplib::Response*>(response);

  FakeRequest seen{req.method, req.path, req.body, {}, req.remote_port};
  for (const auto& [name, value] : req.headers) seen.headers.emplace_back(name, value);
  FakeAnswer a;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(seen);
    auto it = answers_.find({req.method, req.path});
    if (it == answers_.end()) {
      a.status = 404;
      a.content_type = "text/plain";
    } else {
      a = it->second;
    }
  }
  changed_.notify_all();

  // Only closing_ ends the delay early; other notifications on changed_ just resume the wait.
  if (a.head_delay.count() > 0) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, a.head_delay, [&] { return closing_; });
  }
  // When the fake is ending, the handler returns without setting a status or body.
  if (a.hold_head && !stall(kSafetyNet)) return;

  res.status = a.status;
  for (const auto& [name, value] : a.headers) res.set_header(name.c_str(), value);
  // Any body script sends the body through a content provider; otherwise set_content sends it
  // whole with its true length.
  const bool scripted = a.stall_after || a.cut_after || a.declared_length || a.chunked ||
                        a.unsized || a.endless || a.trickle_piece > 0;
  if (!scripted) {
    res.set_content(a.body, a.content_type.c_str());
    return;
  }

  // Writes the body as scripted; false closes the connection.
  auto body = std::make_shared<const FakeAnswer>(std::move(a));
  // The answer sits in a shared_ptr because httplib calls the provider lambdas after handle() has
  // returned.
  auto write_body = [this, body](httplib::DataSink& sink) -> bool {
    const std::string& bytes = body->body;
    // Each write carries at most trickle_piece bytes, or 16384 when trickling is off.
    const std::size_t piece = body->trickle_piece > 0 ? body->trickle_piece : 16384;
    // An endless body is written whole again and again until a write fails (the client left) or
    // the fake is closing.
    if (body->endless) {
      for (;;) {
        if (!sink.write(bytes.data(), bytes.size())) return false;
        std::lock_guard lock(mutex_);
        if (closing_) return false;
      }
    }
    std::size_t sent = 0;
    bool stalled = false;
    // The limit is the smallest of the body size, cut_after and, until it has happened once,
    // stall_after. Example: size 5000, stall_after 1000, cut_after 3000: 1000 bytes, a stall, 2000
    // more, then the connection closes.
    while (sent < bytes.size()) {
      std::size_t limit = bytes.size();
      if (body->cut_after) limit = std::min(limit, *body->cut_after);
      if (body->stall_after && !stalled) limit = std::min(limit, *body->stall_after);
      if (sent >= limit) {
        // A limit reached at cut_after closes; otherwise it was stall_after, which stalls once and
        // lets the loop recompute the limit without it.
        if (body->cut_after && sent >= *body->cut_after) return false;
        stalled = true;
        if (!stall(kSafetyNet)) return false;
        continue;
      }
      const std::size_t n = std::min(piece, limit - sent);
      if (!sink.write(bytes.data() + sent, n)) return false;
      sent += n;
      // The pause needs both trickle settings and is cut short only by closing, which abandons the
      // body.
      if (body->trickle_piece > 0 && body->trickle_pause.count() > 0) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, body->trickle_pause, [&] { return closing_; });
        if (closing_) return false;
      }
    }
    if (body->cut_after && sent >= *body->cut_after && *body->cut_after < bytes.size())
      return false;
    // done() ends the stream: the last chunk for chunked, and for unsized a body with no length
    // that the closing of the connection ends.
    if (body->chunked || body->unsized) {
      sink.done();
      return true;
    }
    // Fewer bytes than declared: the connection is closed with the answer unfinished.
    return !(body->declared_length && *body->declared_length > bytes.size());
  };

  // An unsized provider gives no Content-Length; chunked or endless bodies use chunked encoding;
  // otherwise Content-Length is declared_length or the body's size.
  if (body->unsized) {
    res.set_content_provider(
        body->content_type.c_str(),
        [write_body](std::size_t, httplib::DataSink& sink) { return write_body(sink); });
  } else if (body->chunked || body->endless) {
    res.set_chunked_content_provider(
        body->content_type.c_str(),
        [write_body](std::size_t, httplib::DataSink& sink) { return write_body(sink); });
  } else {
    const std::size_t length = body->declared_length.value_or(body->body.size());
    res.set_content_provider(
        length, body->content_type.c_str(),
        [write_body, length](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          // Once the offset has reached the declared length there is nothing left to send, so it
          // reports success without writing again.
          if (offset >= length) return true;
          return write_body(sink);
        });
  }
}

}  // namespace gdtest
