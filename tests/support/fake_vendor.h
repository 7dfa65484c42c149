// A fake vendor service for tests: an in-process HTTP (or HTTPS) server on 127.0.0.1 with
// answers scripted per test, able to delay the head, stall or cut the body, declare another
// length than it sends, and trickle; it records every request it receives.
//
//   gdtest::FakeVendor vendor;
//   vendor.answer("GET", "/sfx/manifest.json", {.body = manifest_text});
//   vendor.answer("GET", "/sfx/a.wav", {.body = bytes, .stall_after = 1000});
//   gdtest::EnvGuard api("GLIMMERDECK_API_URL", vendor.url());
//   ... vendor.wait_for_stall(); ... vendor.release();
//   EXPECT_EQ(vendor.requests().size(), 2u);
//
// Stalls and held heads last until release() or the fake's end (or, as a safety net against a
// test that would otherwise hang, a minute), so a time-out or a cancel in the client under test
// is what ends them, never the clock of the fake.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace gdtest {

// One scripted answer.
struct FakeAnswer {
  int status = 200;
  std::string body{};
  std::string content_type = "application/octet-stream";
  std::vector<std::pair<std::string, std::string>> headers{};
  // Hold the head until release() (the request then waits with nothing received).
  bool hold_head = false;
  // Wait this long before the head is sent.
  std::chrono::milliseconds head_delay{0};
  // Send this many body bytes, then stall until release() before sending the rest.
  std::optional<std::size_t> stall_after{};
  // Send this many body bytes, then close the connection.
  std::optional<std::size_t> cut_after{};
  // Declare this Content-Length instead of the body's size. When it is larger than the body,
  // the whole body is sent and the connection closed; when smaller, the whole body is still
  // written to the connection.
  std::optional<std::size_t> declared_length{};
  // Send the body with chunked transfer encoding (no Content-Length).
  bool chunked = false;
  // Send the body with neither a Content-Length nor chunked encoding: the connection's close
  // ends it.
  bool unsized = false;
  // Send the body over and over without end (chunked, or unsized when that is set), until the
  // client goes away or the fake ends.
  bool endless = false;
  // Send the body in pieces of this many bytes with a pause after each.
  std::size_t trickle_piece = 0;
  std::chrono::milliseconds trickle_pause{0};
};

// One request as received.
struct FakeRequest {
  std::string method;
  std::string path;  // without the query
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // names as sent
  int remote_port = 0;  // the client's side of the connection: equal ports, one connection

  // The first header of that name, compared without case, or nothing.
  std::optional<std::string> header(const std::string& name) const;
};

class FakeVendor {
 public:
  enum class Scheme { http, https };

  // Starts listening on 127.0.0.1 at a port the system picks. With https, a key and a
  // self-signed certificate for 127.0.0.1 are made first; ca_file() names the certificate.
  explicit FakeVendor(Scheme scheme = Scheme::http);
  ~FakeVendor();
  FakeVendor(const FakeVendor&) = delete;
  FakeVendor& operator=(const FakeVendor&) = delete;

  // "http://127.0.0.1:{port}" (or https).
  std::string url() const;
  int port() const { return port_; }
  // The PEM certificate of an https fake, to trust in the client under test.
  std::string ca_file() const { return ca_file_.string(); }

  // Answers requests with this method and path (query ignored) from now on. Paths without an
  // answer get 404 with an empty body.
  void answer(const std::string& method, const std::string& path, FakeAnswer answer);
  // Forgets every scripted answer.
  void clear_answers();

  // Ends every stall and held head, now and for later requests.
  void release();
  // Stalls and held heads of requests that arrive from now on wait for the next release().
  void hold_again();
  // Blocks until `count` answers in total have stalled or held their head (at most a minute).
  void wait_for_stall(int count = 1);

  // Every request received so far, in order of arrival.
  std::vector<FakeRequest> requests() const;
  // The paths of the requests received so far, in order.
  std::vector<std::string> paths() const;

 private:
  struct Server;
  void handle(const void* request, void* response);
  // Waits until released or the fake ends; counts the stall. False once the fake is ending.
  bool stall(std::chrono::milliseconds at_most);

  std::unique_ptr<Server> server_;
  std::thread thread_;
  int port_ = 0;
  Scheme scheme_;
  std::filesystem::path cert_dir_;
  std::filesystem::path ca_file_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::pair<std::string, std::string>, FakeAnswer> answers_;
  std::vector<FakeRequest> requests_;
  bool released_ = false;
  int releases_ = 0;  // release() calls so far: a stall waits for one after its start
  bool closing_ = false;
  int stalls_ = 0;
};

}  // namespace gdtest
