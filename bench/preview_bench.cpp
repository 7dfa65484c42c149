// Serving a 200 MB project file over the loopback media endpoint's preview route, to a client
// on a socket, against reading the same bytes from disk: the whole file in one request (as a
// player's first request fetches it), and 1 MiB byte ranges on kept-alive connections (as a
// media element seeks). The route is the application's: the endpoint hands each request to
// the preview handler on the UI thread and streams the answer. Its baseline is the smallest
// server that answers the same requests for the same file over loopback with sendfile(2)
// (bench/sendfile_server.h), read by the same client. The handler alone, in process, is
// measured too, to tell its share from the socket's.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/preview_scheme.h"
#include "bench_ratio.h"
#include "engine/preview_protocol.h"
#include "http/media_endpoint.h"
#include "sendfile_server.h"
#include "shell/headless_shell.h"

namespace fs = std::filesystem;

namespace {

// 200 MiB, i.e. 209,715,200 bytes; the range benchmarks ask for it in 200 requests of kChunk,
// 1,048,576 bytes each.
constexpr std::uint64_t kFileSize = 200ull << 20;
constexpr std::uint64_t kChunk = 1ull << 20;
const std::string kId = "b3c0ffee-0000-4000-8000-000000000001";

// The temporary folder, removed also when the benchmark gives up.
fs::path g_root;

// Exits with status 2 from wherever a check fails; std::exit runs no destructor of the heap-held
// fixture, so the folder is removed here.
[[noreturn]] void fail(const std::string& why) {
  std::cerr << "preview_bench: cannot measure: " << why << "\n";
  if (!g_root.empty()) fs::remove_all(g_root);
  std::exit(2);
}

// An HTTP/1.1 client on one kept-alive connection, reconnecting when the endpoint closes it.
class Client {
 public:
  explicit Client(int port) : port_(port) {}
  ~Client() { disconnect(); }

  // GETs the target (with the Range header when one is given) and reads the whole body into
  // `sink`. Returns the body's length; fails unless the status is
  // the one expected.
  std::uint64_t get(const std::string& target, const std::string& range, int expected_status,
                    char* sink, std::size_t sink_size) {
    // A connection is opened lazily, on the first request and again after an answer that closed
    // the previous one.
    if (fd_ < 0) connect_now();
    std::string request =
        "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n";
    if (!range.empty()) request += "Range: " + range + "\r\n";
    request += "\r\n";
    send_all(request);

    // The head, and whatever part of the body came with it.
    std::size_t head_end;
    while ((head_end = pending_.find("\r\n\r\n")) == std::string::npos) receive_more();
    const std::string head = pending_.substr(0, head_end);
    // Drops the head and the four bytes of its blank line, so pending_ starts at the body.
    pending_.erase(0, head_end + 4);
    // The number after the status line's first space, e.g. 206 from "HTTP/1.1 206 Partial
    // Content".
    const int status = std::atoi(head.c_str() + head.find(' ') + 1);
    if (status != expected_status)
      fail("the endpoint answered " + std::to_string(status) + " to " + target + " " + range);
    const std::uint64_t length = std::stoull(header(head, "content-length"));
    // After a body marked Connection: close the socket is closed, and the next get opens a new
    // one.
    const bool closes = header(head, "connection") == "close";

    // The body fills the sink from its start and wraps around when it is full, so that a body
    // no larger than the sink ends up whole in it.
    std::uint64_t got = std::min<std::uint64_t>({pending_.size(), length, sink_size});
    std::memcpy(sink, pending_.data(), got);
    pending_.erase(0, got);
    while (got < length) {
      // Example: a whole 200 MiB body into a 1 MiB sink; at is got modulo 1,048,576, so each
      // successive MiB overwrites the one before.
      const std::size_t at = got % sink_size;
      // Reads no more than the room left before the sink's end and the body's remaining bytes, so
      // the next answer's bytes stay in the socket.
      ssize_t n = ::recv(fd_, sink + at, std::min<std::uint64_t>(sink_size - at, length - got), 0);
      if (n <= 0) fail("the connection ended in the middle of a body");
      got += static_cast<std::uint64_t>(n);
    }
    if (closes) disconnect();
    return length;
  }

 private:
  // Matches the name case-insensitively by lowercasing each key, so callers pass it in lowercase;
  // the status line has no colon and is skipped. Returns the value without leading spaces, or an
  // empty string when the header is absent.
  static std::string header(const std::string& head, const std::string& name) {
    std::istringstream lines(head);
    std::string line;
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string key = line.substr(0, colon);
      for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (key == name) return line.substr(line.find_first_not_of(' ', colon + 1));
    }
    return "";
  }

  void connect_now() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      fail("no connection to the endpoint");
  }

  // Leftover bytes belong to the closed connection, so they are dropped with it.
  void disconnect() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    pending_.clear();
  }

  void send_all(const std::string& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
      // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
      // would end the process.
      ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) fail("the endpoint stopped taking the request");
      sent += static_cast<std::size_t>(n);
    }
  }

  void receive_more() {
    char buffer[65536];
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) fail("the connection ended before an answer");
    pending_.append(buffer, static_cast<std::size_t>(n));
  }

  int port_;
  int fd_ = -1;
  std::string pending_;
};

struct Fixture {
  // The initializers rely on member order: sink is declared before shell, and shell and runtime
  // before app.
  Fixture() : shell(sink), app(shell, runtime) {
    std::string pattern = (fs::temp_directory_path() / "gdbench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) fail("no temporary folder");
    root = g_root = pattern;
    fs::create_directories(root / "projects" / kId / "assets");
    file = root / "projects" / kId / "assets" / "clip.mp4";
    std::ofstream out(file, std::ios::binary);
    std::vector<char> block(kChunk);
    // Bytes that vary within each MiB, so a range read from a wrong offset inside the block
    // compares unequal; the same block is written 200 times.
    for (std::uint64_t i = 0; i < kChunk; ++i) block[i] = static_cast<char>(i * 31 + i / 997);
    for (std::uint64_t done = 0; done < kFileSize; done += kChunk) out.write(block.data(), kChunk);
    out.close();
    if (fs::file_size(file) != kFileSize) fail("the 200 MB file could not be written");
    app.projects = std::make_unique<gd::ProjectStore>(root / "projects");

    // The UI thread the application answers preview requests on.
    ui = std::thread([this] { shell.run_ui_loop(); });
    // Runs on the endpoint's side: posts serve_preview to the UI thread and blocks on the future
    // until that task sets the answer. The promise is shared so that the posted task keeps it
    // alive.
    media.add_route("preview", [this](const gd::HttpRequest& r) {
      auto answer = std::make_shared<std::promise<gd::HttpResponse>>();
      auto future = answer->get_future();
      shell.post_to_ui([this, answer, r] { answer->set_value(gd::serve_preview(app, r)); });
      return future.get();
    });
    if (!media.start()) fail("the media endpoint cannot listen");
    bare = std::make_unique<gdbench::SendfileServer>(file.string());
    if (!bare->start()) fail("the sendfile server cannot listen");
    // The project's grant token goes into the path; the sendfile server is sent the same target.
    assets = "/assets/" + app.preview_grants.token_for(kId);
    // The route's base with the origin stripped, leaving only the path a request line carries.
    target =
        media.route_base("preview").substr(media.origin().size()) + assets + "/assets/clip.mp4";
    // Every check runs before any benchmark does, and a mismatch ends the program through fail.
    check_answers();
  }

  // The servers stop before the shell, since the preview route waits on tasks posted to the UI
  // thread; the UI thread is joined once the shell is stopped.
  ~Fixture() {
    bare->stop();
    media.stop();
    shell.stop();
    ui.join();
    fs::remove_all(root);
  }

  // Before measuring: the route sends the file's own bytes for a whole request and a range.
  void check_answers() {
    std::vector<char> expected(kChunk), got(kChunk);
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    // 37 MiB plus 12345, i.e. byte 38,809,657: not on a block boundary, so the range spans two of
    // the written blocks.
    const std::uint64_t at = 37 * kChunk + 12345;
    if (::pread(fd, expected.data(), kChunk, static_cast<off_t>(at)) !=
        static_cast<ssize_t>(kChunk))
      fail("the file cannot be read");
    ::close(fd);
    Client client(media.port());
    // An inclusive range: here bytes=38809657-39858232, exactly kChunk bytes.
    const std::string range = "bytes=" + std::to_string(at) + "-" + std::to_string(at + kChunk - 1);
    if (client.get(target, range, 206, got.data(), got.size()) != kChunk || got != expected)
      fail("a 1 MiB range came back with other bytes than the file's");
    Client bare_client(bare->port());
    // Zeroed so that bytes left over from the endpoint's answer cannot pass as the sendfile
    // server's.
    std::fill(got.begin(), got.end(), 0);
    if (bare_client.get(target, range, 206, got.data(), got.size()) != kChunk || got != expected)
      fail("the sendfile server's range is not the file's bytes");
    std::vector<char> small(kChunk);
    // A 200 MiB body into a 1 MiB sink wraps, so only its length is checked.
    if (client.get(target, "", 200, small.data(), small.size()) != kFileSize)
      fail("the whole file came back with another length");
    // The handler called directly, with no socket, must give the same bytes as the file.
    auto direct = gd::serve_preview_request(
        *app.projects, app.preview_grants,
        {"GET", "", assets + "/assets/clip.mp4", {{"Range", range}}}, nullptr);
    if (direct.status != 206 ||
        direct.body_bytes() != std::string(expected.begin(), expected.end()))
      fail("the handler's range is not the file's bytes");
  }

  std::ostringstream sink;
  gd::HeadlessShell shell;
  gd::Runtime runtime;
  gd::App app;
  gd::MediaEndpoint media;
  std::unique_ptr<gdbench::SendfileServer> bare;
  std::thread ui;
  fs::path root, file;
  std::string target;
  std::string assets;  // "/assets/{token}" of the project
};

// Built in main before any benchmark runs; the benchmark functions reach it through this pointer.
Fixture* fixture = nullptr;

// An inclusive 1 MiB range, e.g. at 0 gives bytes=0-1048575.
std::string range_of(std::uint64_t at) {
  return "bytes=" + std::to_string(at) + "-" + std::to_string(at + kChunk - 1);
}

void BM_WholeFileOverLoopback(benchmark::State& state) {
  std::vector<char> buffer(kChunk);
  for (auto _ : state) {
    // A new client, and so a new connection, each iteration: the connect is part of the time, as a
    // player's first request would pay it.
    Client client(fixture->media.port());
    client.get(fixture->target, "", 200, buffer.data(), buffer.size());
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BM_WholeFileOverSendfile(benchmark::State& state) {
  std::vector<char> buffer(kChunk);
  for (auto _ : state) {
    Client client(fixture->bare->port());
    client.get(fixture->target, "", 200, buffer.data(), buffer.size());
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BM_RangesOverSendfile(benchmark::State& state) {
  std::vector<char> buffer(kChunk);
  for (auto _ : state) {
    Client client(fixture->bare->port());
    for (std::uint64_t at = 0; at < kFileSize; at += kChunk)
      client.get(fixture->target, range_of(at), 206, buffer.data(), buffer.size());
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BM_WholeFileFromDisk(benchmark::State& state) {
  std::vector<char> buffer(kChunk);
  for (auto _ : state) {
    int fd = ::open(fixture->file.c_str(), O_RDONLY | O_CLOEXEC);
    std::uint64_t total = 0;
    // Reads until end of file; total counts the bytes so that a short read is reported.
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) total += n;
    ::close(fd);
    if (total != kFileSize) state.SkipWithError("short read");
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BM_RangesOverLoopback(benchmark::State& state) {
  std::vector<char> buffer(kChunk);
  for (auto _ : state) {
    // One connection per iteration, kept alive across all 200 range requests.
    Client client(fixture->media.port());
    for (std::uint64_t at = 0; at < kFileSize; at += kChunk)
      client.get(fixture->target, range_of(at), 206, buffer.data(), buffer.size());
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BM_RangesThroughHandler(benchmark::State& state) {
  const std::string target = fixture->assets + "/assets/clip.mp4";
  std::vector<char> buffer(kChunk);
  for (auto _ : state) {
    for (std::uint64_t at = 0; at < kFileSize; at += kChunk) {
      auto response =
          gd::serve_preview_request(*fixture->app.projects, fixture->app.preview_grants,
                                    {"GET", "", target, {{"Range", range_of(at)}}}, nullptr);
      // The response's file is read in 1 MiB pieces up to the body's length; a read of zero or
      // less ends the loop.
      for (std::uint64_t got = 0; got < response.body_length();) {
        long n = response.file->read_at(got, buffer.data(), buffer.size());
        if (n <= 0) break;
        got += static_cast<std::uint64_t>(n);
      }
      benchmark::DoNotOptimize(buffer.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BM_RangesFromDisk(benchmark::State& state) {
  std::vector<char> buffer(kChunk);
  for (auto _ : state) {
    int fd = ::open(fixture->file.c_str(), O_RDONLY | O_CLOEXEC);
    for (std::uint64_t at = 0; at < kFileSize; at += kChunk) {
      // pread takes the offset itself, so no seek is needed between ranges.
      ssize_t n = ::pread(fd, buffer.data(), kChunk, static_cast<off_t>(at));
      benchmark::DoNotOptimize(n);
    }
    ::close(fd);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

// Real time, because the work happens on the server and UI threads and in the kernel, not only on
// the thread that times the loop.
BENCHMARK(BM_WholeFileFromDisk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WholeFileOverLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WholeFileOverSendfile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RangesFromDisk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RangesOverLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RangesOverSendfile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RangesThroughHandler)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Created with new before the run and deleted after it, so every benchmark's repetitions share
  // one set of servers and one file.
  fixture = new Fixture();
  // Each endpoint benchmark against the sendfile server's, and each socket or handler benchmark
  // against reading the disk.
  int status = gdbench::run_with_ratios(argc, argv,
                                        {{"BM_WholeFileOverLoopback", "BM_WholeFileOverSendfile"},
                                         {"BM_RangesOverLoopback", "BM_RangesOverSendfile"},
                                         {"BM_WholeFileOverLoopback", "BM_WholeFileFromDisk"},
                                         {"BM_RangesOverLoopback", "BM_RangesFromDisk"},
                                         {"BM_RangesThroughHandler", "BM_RangesFromDisk"}});
  delete fixture;
  return status;
}
