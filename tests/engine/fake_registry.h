// A stand-in npm registry on 127.0.0.1 for install tests: node serves the engine package's
// document and a tarball of the fake engine, the way the real registry answers npm.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/engine_support.h"
#include "engine/fake_engine.h"

namespace enginetest {

// FAKE_REGISTRY_VERSION is the one version offered; with a gate file set, tarball answers
// wait until that file exists. Every request is appended to requests.log.
inline constexpr const char* kFakeRegistryScript = R"JS(
const http = require('node:http');
const fs = require('node:fs');
const crypto = require('node:crypto');
const [dir, version, gate] = process.argv.slice(2);
const tarball = fs.readFileSync(`${dir}/hyperframes.tgz`);
const shasum = crypto.createHash('sha1').update(tarball).digest('hex');
const integrity = 'sha512-' + crypto.createHash('sha512').update(tarball).digest('base64');
const server = http.createServer((req, res) => {
  fs.appendFileSync(`${dir}/requests.log`, req.url + '\n');
  const base = `http://127.0.0.1:${server.address().port}`;
  if (req.url === '/hyperframes') {
    const doc = { name: 'hyperframes', 'dist-tags': { latest: version }, versions: {} };
    doc.versions[version] = { name: 'hyperframes', version, bin: { hyperframes: 'bin/hyperframes.mjs' },
      dist: { tarball: `${base}/hyperframes/-/hyperframes-${version}.tgz`, shasum, integrity } };
    res.writeHead(200, { 'content-type': 'application/json' });
    res.end(JSON.stringify(doc));
  } else if (req.url.startsWith('/hyperframes/-/')) {
    const send = () => { res.writeHead(200, { 'content-type': 'application/octet-stream' }); res.end(tarball); };
    if (!gate) return send();
    const wait = setInterval(() => { if (fs.existsSync(gate)) { clearInterval(wait); send(); } }, 50);
  } else {
    res.writeHead(404, { 'content-type': 'application/json' });
    res.end('{"error":"Not found"}');
  }
});
server.listen(0, '127.0.0.1', () => console.log(server.address().port));
)JS";

// Keeps the registry script running under node for the object's lifetime. The constructor packs
// the fake engine into hyperframes.tgz, starts node and blocks until node prints its port. The
// destructor kills node and reaps it. Construction throws if tar, the pipe or the spawn fails, or
// if no port arrives.
class FakeRegistry {
 public:
  FakeRegistry(const fs::path& dir, const std::string& version, const std::string& gate = "")
      : dir_(dir) {
    // npm tarballs keep their files under a root folder named package, so the files go into
    // pkg/package and tar runs from pkg.
    const auto package = dir / "pkg" / "package";
    fs::create_directories(package / "bin");
    gdtest::write_text(
        package / "package.json",
        gd::dump_pretty(gd::Json{{"name", "hyperframes"},
                                 {"version", version},
                                 {"bin", {{"hyperframes", "bin/hyperframes.mjs"}}}}));
    gdtest::write_text(package / "bin" / "hyperframes.mjs", kFakeEngineScript);
    // Each path is wrapped in single quotes, so a temporary folder whose name has spaces still
    // forms one shell argument.
    const std::string tar = "tar -C '" + (dir / "pkg").string() + "' -czf '" +
                            (dir / "hyperframes.tgz").string() + "' package";
    if (std::system(tar.c_str()) != 0) throw std::runtime_error("tar failed");
    gdtest::write_text(dir / "registry.js", kFakeRegistryScript);

    int out[2];
    // O_CLOEXEC keeps both pipe ends out of node except the copy that adddup2 places on node's
    // stdout. Closing the write end here afterwards means the read loop sees end of file if node
    // dies before printing.
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // argv needs mutable char pointers, so local string copies supply data(). An empty gate
    // reaches the script as an empty argument, which it treats as no gate.
    std::string script = (dir / "registry.js").string(), d = dir.string(), v = version, g = gate;
    char* argv[] = {
        const_cast<char*>("node"), script.data(), d.data(), v.data(), g.data(), nullptr};
    // posix_spawnp looks up node on PATH and passes this process's environment unchanged.
    int rc = ::posix_spawnp(&pid_, "node", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) throw std::runtime_error("could not start node");
    std::string port;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') port += c;
    ::close(out[0]);
    if (port.empty()) throw std::runtime_error("the fake registry did not start");
    url_ = "http://127.0.0.1:" + port + "/";
  }
  // Kills node and waits for it, so no zombie is left and the port is freed before the next test.
  ~FakeRegistry() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  const std::string& url() const { return url_; }
  // Returns each request path the server logged, one per line, or an empty string before the first
  // request has created the log.
  std::string requests() const {
    return fs::exists(dir_ / "requests.log") ? gdtest::read_text(dir_ / "requests.log") : "";
  }

 private:
  fs::path dir_;
  // Stays -1 until posix_spawnp fills it in.
  pid_t pid_ = -1;
  std::string url_;
};

}  // namespace enginetest
