// Files the user attaches to a message: copied into the project's assets folder under clean,
// free names, and named to the agent in the prompt.
#include "agents/attachments.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/beneath.h"
#include "core/files.h"
#include "core/text.h"
#include "process/child_process.h"
#include "projects/projects.h"

namespace gd {
namespace {

// The candidate destination name for the n-th try (1: the name itself, then "{stem}-{n}{.ext}").
std::string numbered_name(const std::string& name, int n) {
  // Example: "clip.mp4" with n 3 gives "clip-3.mp4" and "notes" gives "notes-3"; rfind splits at
  // the last dot, so "a.tar.gz" gives "a.tar-3.gz".
  if (n == 1) return name;
  auto dot = name.rfind('.');
  if (dot == std::string::npos) return name + "-" + std::to_string(n);
  return name.substr(0, dot) + "-" + std::to_string(n) + name.substr(dot);
}

// Copies everything from one descriptor to another; 0 or an errno value.
int copy_bytes(int from, int to) {
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // write may take fewer bytes than asked, so the rest of the chunk is written until all n bytes
    // are out.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(to, buffer + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      done += w;
    }
  }
}

Error attach_error(const std::string& path, int err) {
  return fail(fmt("Could not attach {}: {}", path, file_error_text(err)));
}

}  // namespace

std::optional<std::string> attachment_source_name(std::string_view path) {
  std::optional<std::string> last;
  size_t start = 0;
  // The '<=' also examines the empty part after a trailing '/'. The result is the last part that
  // is neither empty nor ".": "a/b/" gives "b", "a/./" gives "a", "/" gives nothing, and "x/.."
  // gives "..", which is then refused.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") last = std::string(part);
    start = end + 1;
  }
  if (!last || *last == "..") return std::nullopt;
  return last;
}

std::string clean_attachment_name(std::string_view name) {
  const std::string text = utf8_lossy(name);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // A byte of 0x80 or above starts a multibyte character; its continuation bytes (10xxxxxx) are
    // skipped so that "café.png" becomes "caf-.png".
    if (c >= 0x80) {
      // One '-' per character: skip the rest of this character's bytes.
      while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) ++i;
      out += '-';
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      out += '-';
    }
  }
  // Example: "  .hidden" becomes "--.hidden" and is trimmed to "hidden"; "..." leaves nothing and
  // becomes "file".
  size_t first = out.find_first_not_of("-.");
  if (first == std::string::npos) return "file";
  size_t last = out.find_last_not_of("-.");
  return out.substr(first, last - first + 1);
}

Result<std::vector<std::string>> import_attachments(const ProjectHandle& handle,
                                                    const std::vector<std::string>& paths) {
  // The assets folder may be a link (an agent can make one): it is never followed.
  BeneathFolder project;
  UniqueFd assets_fd;
  int err = project.open(handle.folder);
  if (err == 0) err = project.folder("assets", true, assets_fd);
  if (err != 0) return fail(fmt("Could not create the assets folder: {}", beneath_error_text(err)));

  std::vector<std::string> imported;
  for (const auto& path : paths) {
    auto source_name = attachment_source_name(path);
    if (!source_name) return fail(fmt("{} is not a file.", path));
    const std::string name = clean_attachment_name(*source_name);

    // O_NONBLOCK keeps the open of a FIFO or device from hanging before fstat rejects it.
    UniqueFd source(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!source.valid()) return attach_error(path, errno);
    struct stat info;
    if (::fstat(source.get(), &info) != 0) return attach_error(path, errno);
    // A directory is checked first so that it reports EISDIR; any other kind of file that is not
    // regular reports kNotRegularFile.
    if (S_ISDIR(info.st_mode)) return attach_error(path, EISDIR);
    if (!S_ISREG(info.st_mode)) return attach_error(path, kNotRegularFile);

    // The first free name; anything already there, a link included, is never written through.
    std::string chosen;
    UniqueFd target;
    // The loop ends only at a free name. An entry that appears between the fstatat and the openat
    // makes O_EXCL fail with EEXIST, which moves on to the next number.
    for (int n = 1; !target.valid(); ++n) {
      chosen = numbered_name(name, n);
      struct stat existing;
      if (::fstatat(assets_fd.get(), chosen.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) continue;
      target.reset(::openat(assets_fd.get(), chosen.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
      if (!target.valid() && errno != EEXIST) return attach_error(path, errno);
    }
    // A copy that fails part way is removed, so no partial file stays under the chosen name.
    if (int err = copy_bytes(source.get(), target.get()); err != 0) {
      ::unlinkat(assets_fd.get(), chosen.c_str(), 0);
      return attach_error(path, err);
    }
    // release hands the descriptor over so it is closed once and the close error can be seen; on
    // failure the file is removed as well.
    if (::close(target.release()) != 0) {
      int err = errno;
      ::unlinkat(assets_fd.get(), chosen.c_str(), 0);
      return attach_error(path, err);
    }
    // Files copied before a later failure stay in the assets folder.
    imported.push_back("assets/" + chosen);
  }
  return imported;
}

std::string prompt_with_attachments(const std::string& prompt,
                                    const std::vector<std::string>& imported) {
  if (imported.empty()) return prompt;
  // Attachments with an empty prompt get a default instruction in its place.
  std::string text = prompt.empty() ? "Use the attached files in the video." : prompt;
  text +=
      "\n\nI attached these files. They are in the project folder; use them with relative paths:\n";
  for (size_t i = 0; i < imported.size(); ++i) {
    if (i > 0) text += "\n";
    text += "- " + imported[i];
  }
  return text;
}

}  // namespace gd
