// One turn of a project's conversation, from the page's prompt to the final "done" event.
#include "agents/agent_turn.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <system_error>

#include "core/files.h"
#include "core/text.h"
#include "agents/agent_command.h"
#include "agents/agent_run.h"
#include "agents/agent_tools.h"
#include "engine/engine.h"
#include "projects/chat.h"
#include "process/child_process.h"
#include "agents/instructions.h"
#include "app/setup.h"

namespace gd {
namespace {

constexpr int kAttemptLimit = 2;

// True when `inner` is `outer` or lies below it (both canonical).
bool is_within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return o == outer.end();
}

// The candidate destination name for the n-th try (1: the name itself, then "{stem}-{n}{.ext}").
std::string numbered_name(const std::string& name, int n) {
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

// The UTF-8 text of one code point in full upper case (which may be several characters).
std::string upper_case(UChar32 c) {
  UChar source[2];
  int32_t length = 0;
  UBool error = false;
  U16_APPEND(source, length, 2, c, error);
  UChar upper[16];
  UErrorCode status = U_ZERO_ERROR;
  int32_t upper_length = u_strToUpper(upper, 16, source, length, "", &status);
  if (U_FAILURE(status) || error) return {};
  char out[64];
  int32_t out_length = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out, sizeof out, &out_length, upper, upper_length, &status);
  if (U_FAILURE(status)) return {};
  return std::string(out, static_cast<size_t>(out_length));
}

Error attach_error(const std::string& path, int err) {
  return fail(fmt("Could not attach {}: {}", path, os_error_text(err)));
}

}  // namespace

Result<void> refresh_instruction_files(const ProjectStore& store, std::string_view project_id) {
  GD_TRY(dir, project_dir(store, project_id));
  for (std::string_view name : {kClaudeInstructionsName, kAgentsInstructionsName}) {
    const auto path = dir / std::string(name);
    std::string current;
    if (read_file(path, current) == 0 && current == authoring_guide()) continue;
    if (int err = write_file_in_place(path, authoring_guide()); err != 0)
      return fail(fmt("Could not update {}: {}", name, os_error_text(err)));
  }
  return {};
}

std::optional<std::string> attachment_source_name(std::string_view path) {
  std::optional<std::string> last;
  size_t start = 0;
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
  size_t first = out.find_first_not_of("-.");
  if (first == std::string::npos) return "file";
  size_t last = out.find_last_not_of("-.");
  return out.substr(first, last - first + 1);
}

Result<std::vector<std::string>> import_attachments(const ProjectStore& store,
                                                    std::string_view project_id,
                                                    const std::vector<std::string>& paths) {
  GD_TRY(dir, project_dir(store, project_id));
  const auto assets = dir / "assets";
  std::error_code ec;
  std::filesystem::create_directories(assets, ec);
  if (ec) return fail(fmt("Could not create the assets folder: {}", os_error_text(ec.value())));

  // The assets folder may be a link (an agent can make one); files are copied into it only
  // when it really lies inside the project.
  const auto real_project = std::filesystem::canonical(dir, ec);
  if (ec) return fail(fmt("Could not create the assets folder: {}", os_error_text(ec.value())));
  const auto real_assets = std::filesystem::canonical(assets, ec);
  if (ec) return fail(fmt("Could not create the assets folder: {}", os_error_text(ec.value())));
  if (!is_within(real_assets, real_project))
    return fail(
        "Could not create the assets folder: it is a link to a folder outside the project.");
  UniqueFd assets_fd(::open(real_assets.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!assets_fd.valid())
    return fail(fmt("Could not create the assets folder: {}", os_error_text(errno)));

  std::vector<std::string> imported;
  for (const auto& path : paths) {
    auto source_name = attachment_source_name(path);
    if (!source_name) return fail(fmt("{} is not a file.", path));
    const std::string name = clean_attachment_name(*source_name);

    UniqueFd source(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!source.valid()) return attach_error(path, errno);
    struct stat info;
    if (::fstat(source.get(), &info) != 0) return attach_error(path, errno);
    if (S_ISDIR(info.st_mode)) return attach_error(path, EISDIR);

    // The first free name; anything already there, a link included, is never written through.
    std::string chosen;
    UniqueFd target;
    for (int n = 1; !target.valid(); ++n) {
      chosen = numbered_name(name, n);
      struct stat existing;
      if (::fstatat(assets_fd.get(), chosen.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) continue;
      target.reset(::openat(assets_fd.get(), chosen.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
      if (!target.valid() && errno != EEXIST) return attach_error(path, errno);
    }
    if (int err = copy_bytes(source.get(), target.get()); err != 0) {
      ::unlinkat(assets_fd.get(), chosen.c_str(), 0);
      return attach_error(path, err);
    }
    if (::close(target.release()) != 0) {
      int err = errno;
      ::unlinkat(assets_fd.get(), chosen.c_str(), 0);
      return attach_error(path, err);
    }
    imported.push_back("assets/" + chosen);
  }
  return imported;
}

std::string title_from_prompt(std::string_view prompt) {
  std::vector<std::string_view> words;
  const auto* bytes = reinterpret_cast<const uint8_t*>(prompt.data());
  const int32_t length = static_cast<int32_t>(prompt.size());
  int32_t i = 0, start = -1;
  while (i < length) {
    int32_t at = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    const bool space = c >= 0 && u_isUWhiteSpace(c);
    if (space && start >= 0) {
      words.push_back(prompt.substr(start, at - start));
      start = -1;
    } else if (!space && start < 0) {
      start = at;
    }
  }
  if (start >= 0) words.push_back(prompt.substr(start));
  if (words.empty()) return "New video";

  std::string title;
  for (size_t w = 0; w < words.size() && w < 6; ++w) {
    if (w > 0) title += ' ';
    title += words[w];
  }
  if (words.size() > 6) title += "\u2026";

  const auto* t = reinterpret_cast<const uint8_t*>(title.data());
  int32_t first_end = 0;
  UChar32 first;
  U8_NEXT(t, first_end, static_cast<int32_t>(title.size()), first);
  if (first < 0) return title;
  std::string upper = upper_case(first);
  if (upper.empty()) return title;
  return upper + title.substr(static_cast<size_t>(first_end));
}

Result<ProjectMeta> set_project_title(ProjectStore& store, std::string_view project_id,
                                      const std::string& title) {
  return update_project_meta(store, project_id, [&](ProjectMeta& meta) { meta.title = title; });
}

std::string prompt_with_attachments(const std::string& prompt,
                                    const std::vector<std::string>& imported) {
  if (imported.empty()) return prompt;
  std::string text = prompt.empty() ? "Use the attached files in the video." : prompt;
  text +=
      "\n\nI attached these files. They are in the project folder; use them with relative paths:\n";
  for (size_t i = 0; i < imported.size(); ++i) {
    if (i > 0) text += "\n";
    text += "- " + imported[i];
  }
  return text;
}

Result<void> agent_send(ProjectStore& store, Jobs& jobs, const SettingsStore& settings,
                        const AccountService& account, const std::string& project_id,
                        const std::string& prompt, const std::vector<std::string>& attachments,
                        std::shared_ptr<Channel> channel) {
  // Checks.
  const std::string trimmed = trim_unicode(prompt);
  if (trimmed.empty() && attachments.empty()) return fail("Write what the video should be about.");
  const std::string job_key = agent_job_key(project_id);
  if (is_job_running(jobs, job_key))
    return fail("This project is already working. Wait for it or stop it.");
  GD_TRY(meta, load_project_meta(store, project_id));
  GD_TRY(folder, project_dir(store, project_id));

  // Preparation.
  const AgentKind kind = agent_kind(meta.agent);
  const Settings current = settings.snapshot();
  const std::string model = kind == AgentKind::codex ? current.codexModel : current.claudeModel;
  const std::filesystem::path data = data_dir();
  GD_TRY(tools, write_helper_tools(data));
  const std::string search_path =
      agent_search_path(tools, engine_search_path(data_dir() / "engine"));
  const std::optional<std::string> api_key = stored_api_key(account);
  if (auto r = refresh_instruction_files(store, project_id); !r) return std::move(r).take_error();
  GD_TRY(imported, import_attachments(store, project_id, attachments));

  // The user's message, and the title of a project still unnamed.
  GD_TRY(history, load_chat(store, project_id));
  const bool had_user_message = has_user_entry(history);
  ChatEntry user = new_chat_entry("user", trimmed);
  user.attachments = imported;
  if (auto r = save_chat_entry(store, project_id, user); !r) return std::move(r).take_error();
  if (!had_user_message && meta.title == "New video") {
    if (auto r = set_project_title(store, project_id, title_from_prompt(trimmed)); !r)
      return std::move(r).take_error();
  }

  // The attempts.
  const std::string agent_text = prompt_with_attachments(trimmed, imported);
  ChatEntry assistant = new_chat_entry("assistant", "");
  std::optional<std::string> session = usable_session_id(meta.sessionId);
  AgentRunRecord record;
  record.channel = channel;
  AttemptOutcome outcome;
  for (int attempt = 0; attempt < kAttemptLimit; ++attempt) {
    AgentEnvironment env;
    env.kind = kind;
    env.model = model;
    env.session = session;
    env.project_dir = folder;
    env.search_path = search_path;
    env.data_dir = data;
    env.api_key = api_key;
    const Command command = agent_command(env);

    record.stderr_tail.clear();
    record.parser = StreamParser{kind, std::nullopt, false, {}};
    record.session_id.reset();
    record.error.reset();
    const bool resumed = session.has_value();

    auto result = run_agent_process(jobs, job_key, command, agent_text, record);
    outcome = attempt_outcome(result, record, kind);
    // A session id the agent reports becomes the one to resume, only in the form of an id.
    if (record.session_id) session = usable_session_id(record.session_id);

    if (outcome.error && attempt == 0 && resumed && session &&
        attempt_lost_session(outcome.error, record)) {
      session.reset();
      outcome = {};
      continue;
    }
    break;
  }
  assistant.text = record.reply_text;
  assistant.activity = record.activities;

  // Saving.
  if (auto saved = update_project_meta(store, project_id,
                                       [&](ProjectMeta& meta) { meta.sessionId = session; });
      !saved)
    return std::move(saved).take_error();
  if (!assistant.text.empty() || !assistant.activity.empty()) {
    if (auto r = save_chat_entry(store, project_id, assistant); !r)
      return std::move(r).take_error();
  }
  if (outcome.cancelled) {
    if (auto r = save_chat_entry(store, project_id, new_chat_entry("notice", "Stopped.")); !r)
      return std::move(r).take_error();
  } else if (outcome.error) {
    if (auto r = save_chat_entry(store, project_id, new_chat_entry("notice", *outcome.error)); !r)
      return std::move(r).take_error();
  }
  emit_agent_event(channel.get(), AgentEvent::done(outcome.error, outcome.cancelled));
  return {};
}

}  // namespace gd
