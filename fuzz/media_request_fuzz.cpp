// Fuzzes the loopback media endpoint with raw HTTP requests: each input is a request's bytes,
// read in process by the server's request-head reader and answered by the endpoint's checks
// and routing, then sent whole over a socket to the running endpoint, whose server reads it and
// hands it to the same handlers. The
// routes are the application's asset and preview routes over a temporary data folder.
//
// An input may name what it cannot guess: "{asset}" and "{preview}" become the routes' secret
// bases ("/{secret}/asset"), "{token}" the project's token in the preview's addresses, "{host}"
// the endpoint's "127.0.0.1:{port}" and "{data}" the data folder's path. A file beside the data
// folder holds a bait text that no answer may contain, and any file an answer sends must lie inside
// the data folder. The project's records hold a second bait that the preview never sends, and every
// project file it sends carries the policy that keeps it from running as a document.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/preview_scheme.h"
#include "http/asset_protocol.h"
#include "http/http_server.h"
#include "http/media_endpoint.h"
#include "projects/project_store.h"

namespace fs = std::filesystem;

namespace {

// GD_FUZZ_SHOW=1 prints each answer's status, to see what a kept input reaches.
const bool kShow = std::getenv("GD_FUZZ_SHOW") != nullptr;
constexpr const char* kBait = "BAIT-OUTSIDE-THE-DATA-FOLDER";
constexpr const char* kRecordsBait = "BAIT-IN-THE-PROJECT-RECORDS";
const std::string kProject = "b3c0ffee-0000-4000-8000-00000000f022";

class QuietShell : public gd::Shell {
 public:
  void post_to_ui(std::function<void()> fn) override { fn(); }
  gd::Result<std::shared_ptr<gd::Channel>> channel_from_ref(const gd::Json&) override {
    return gd::fail("no channels here");
  }
  void emit_to_main(std::string_view, const gd::Json&) override {}
  bool main_window_exists() override { return false; }
  void show_main_window() override {}
  gd::Result<void> open_url(const std::string&) override { return {}; }
  gd::Result<void> open_path(const fs::path&) override { return {}; }
  gd::Result<void> reveal_path(const fs::path&) override { return {}; }
  void ask_question(const std::string&, const std::string&, const std::string&,
                    std::function<void(bool)> done) override {
    done(false);
  }
};

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

struct World {
  fs::path root, data;
  QuietShell shell;
  gd::Runtime runtime;
  gd::App app{shell, runtime};
  gd::MediaEndpoint media;
  std::string asset_base, preview_base, token, host;

  World() {
    std::string pattern = (fs::temp_directory_path() / "gdfuzz-media-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    root = fs::canonical(pattern);
    data = root / "data";
    write(root / "outside.txt", kBait);
    write(data / "clip.webm", std::string(5000, 'v'));
    const fs::path project = data / "projects" / kProject;
    write(project / "index.html", "<!doctype html><title>preview</title>");
    write(project / "assets" / "clip.mp4", std::string(3000, 'm'));
    fs::create_symlink(root / "outside.txt", project / "assets" / "link.mp4");
    write(project / ".glimmerdeck" / "project.json", kRecordsBait);
    fs::create_symlink(project / ".glimmerdeck" / "project.json", project / "assets" / "meta.png");
    app.projects = std::make_unique<gd::ProjectStore>(data / "projects");

    media.add_route("asset",
                    [this](const gd::HttpRequest& r) { return gd::serve_asset_request(r, data); });
    // The application answers the preview on its main thread; here the request's own thread
    // does, with the same handler.
    media.add_route("preview",
                    [this](const gd::HttpRequest& r) { return gd::serve_preview(app, r); });
    if (!media.start()) std::abort();
    host = "127.0.0.1:" + std::to_string(media.port());
    const std::string origin = media.origin();
    asset_base = media.route_base("asset").substr(origin.size());
    preview_base = media.route_base("preview").substr(origin.size());
    token = app.preview_grants.token_for(kProject);
  }

  std::string fill(std::string text) const {
    const std::pair<const char*, const std::string*> marks[] = {{"{asset}", &asset_base},
                                                                {"{preview}", &preview_base},
                                                                {"{token}", &token},
                                                                {"{host}", &host}};
    const std::string data_text = data.string();
    for (const auto& [mark, value] : marks) replace_all(text, mark, *value);
    replace_all(text, "{data}", data_text);
    return text;
  }

  static void replace_all(std::string& text, const std::string& mark, const std::string& value) {
    for (size_t at = text.find(mark); at != std::string::npos;
         at = text.find(mark, at + value.size()))
      text.replace(at, mark.size(), value);
  }

  // Any file an answer sends lies inside the data folder.
  void check_answer(const gd::HttpResponse& r) const {
    if (r.status < 100 || r.status > 599) std::abort();
    if (r.body.find(kBait) != std::string::npos) std::abort();
    if (r.body.find(kRecordsBait) != std::string::npos) std::abort();
    if (!r.file) return;
    if (r.file->path().string().find("/projects/") != std::string::npos) {
      const auto* csp = r.header("Content-Security-Policy");
      const auto* sniff = r.header("X-Content-Type-Options");
      const auto* allowed = r.header("Access-Control-Allow-Origin");
      if (!csp || *csp != "sandbox; default-src 'none'" || !sniff || *sniff != "nosniff" ||
          (allowed && *allowed != "null"))
        std::abort();
    }
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", r.file->fd());
    std::error_code ec;
    const fs::path opened = fs::read_symlink(link, ec);
    if (ec) std::abort();
    const std::string inside = data.string() + "/";
    if (opened.string().compare(0, inside.size(), inside) != 0) std::abort();
    const std::string sent = r.file->read_all();
    if (sent.find(kBait) != std::string::npos || sent.find(kRecordsBait) != std::string::npos)
      std::abort();
  }
};

// Whether `answer` holds one whole response to a request of `method`: its head, then as many
// body bytes as its Content-Length says (none for HEAD).
bool whole_response(const std::string& answer, const std::string& method) {
  const size_t head_end = answer.find("\r\n\r\n");
  if (head_end == std::string::npos) return false;
  std::string head = answer.substr(0, head_end);
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const size_t at = head.find("\r\ncontent-length:");
  if (at == std::string::npos || method == "HEAD") return true;
  const unsigned long long length = std::strtoull(head.c_str() + at + 17, nullptr, 10);
  return answer.size() - head_end - 4 >= length;
}

// Sends the bytes on a fresh connection and reads the first response. The sending side stays
// open for 20 ms, as a browser's would; when nothing has come by then, the request is taken as
// unfinished: the sending side is ended, and the endpoint closes.
std::string exchange(int port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) std::abort();
  timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
  for (size_t sent = 0; sent < request.size();) {
    ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the endpoint may close early on a request it refuses
    sent += static_cast<size_t>(n);
  }
  pollfd readable{fd, POLLIN, 0};
  if (::poll(&readable, 1, 20) == 0) ::shutdown(fd, SHUT_WR);
  const std::string method = request.substr(0, request.find(' '));
  std::string answer;
  char buffer[16384];
  while (!whole_response(answer, method)) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    answer.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World* world = [] {
    static World* made = new World();
    std::atexit([] { fs::remove_all(made->root); });
    return made;
  }();
  const std::string request = world->fill(std::string(reinterpret_cast<const char*>(data), size));

  if (auto head = gd::parse_request_head(request)) {
    auto r = world->media.answer(head->method, head->target, head->header("Host"), head->headers);
    world->check_answer(r);
    if (kShow)
      std::fprintf(stderr, "in process: %d, %llu bytes\n", r.status,
                   static_cast<unsigned long long>(r.body_length()));
  }

  const std::string answer = exchange(world->media.port(), request);
  if (kShow)
    std::fprintf(stderr, "over the socket: %s\n", answer.substr(0, answer.find('\r')).c_str());
  if (!answer.empty() && answer.compare(0, 7, "HTTP/1.") != 0) std::abort();
  if (answer.find(kBait) != std::string::npos) std::abort();
  if (answer.find(kRecordsBait) != std::string::npos) std::abort();
  return 0;
}
