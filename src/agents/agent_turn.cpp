// One turn of a project's conversation, from the page's prompt to the final "done" event.
#include "agents/agent_turn.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "agents/agent_command_line.h"
#include "agents/agent_run.h"
#include "agents/agent_tools.h"
#include "agents/attachments.h"
#include "agents/project_title.h"
#include "core/beneath.h"
#include "core/files.h"
#include "core/text.h"
#include "engine/engine.h"
#include "projects/chat.h"
#include "projects/instruction_files.h"
#include "projects/job_end.h"
#include "projects/templates.h"

namespace gd {

Result<void> refresh_instruction_files(const std::filesystem::path& project_folder) {
  BeneathFolder project;
  if (int err = project.open(project_folder); err != 0)
    return fail(fmt("Could not update {}: {}", kClaudeInstructionsName, os_error_text(err)));
  for (std::string_view name : {kClaudeInstructionsName, kAgentsInstructionsName}) {
    std::string current;
    if (project.read(std::string(name), current) == 0 && current == authoring_guide()) continue;
    if (int err = project.write_in_place(std::string(name), authoring_guide()); err != 0)
      return fail(fmt("Could not update {}: {}", name, beneath_error_text(err)));
  }
  // Only a missing name is filled: whatever the project holds under it stays as it is.
  struct stat st;
  if (::fstatat(project.fd(), std::string(kGsapFileName).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
      errno == ENOENT) {
    if (int err = project.write_in_place(std::string(kGsapFileName), gsap_library()); err != 0)
      return fail(fmt("Could not update {}: {}", kGsapFileName, beneath_error_text(err)));
  }
  return {};
}

namespace {

constexpr int kAttemptLimit = 2;

// A cut line still holds all of the reply a turn stores, whatever the agent escapes.
static_assert(kAgentLineBytes > 3 * kTurnReplyBytes + 65'536);

// A turn whose checks passed: the project, looked up once for every step of the turn.
struct Turn {
  ProjectHandle project;
  std::string prompt;  // trimmed
  ProjectMeta meta;
};

// What the agent runs with.
struct AgentSetup {
  AgentKind kind = AgentKind::claude;
  std::string model;
  std::string search_path;
  std::optional<std::string> api_key;
  std::vector<std::string> imported;  // the attachments' "assets/{name}" paths
};

// What the attempts leave to be saved.
struct TurnResult {
  ChatEntry assistant;  // made when the attempts begin, filled when they end
  std::optional<std::string> session;
  AgentRunRecord record;
  AttemptOutcome outcome;
};

// Something to say or attach, and the project readable.
Result<Turn> check_turn(ProjectStore& store, const std::string& project_id,
                        const std::string& prompt, const std::vector<std::string>& attachments) {
  Turn turn;
  turn.prompt = trim_unicode(prompt);
  if (turn.prompt.empty() && attachments.empty())
    return fail("Write what the video should be about.");
  GD_TRY(project, open_project(store, project_id));
  GD_TRY(meta, read_project_meta(project.folder));
  // Room for the user's message (its attachments counted by the paths the page sent) and for
  // what the turn stores after its agent, checked before anything is written or run: the
  // agent's work would otherwise change the project and its reply be refused. Saving the
  // message checks again, with the attachments' stored names.
  ChatEntry user = new_chat_entry("user", turn.prompt);
  user.attachments = attachments;
  const std::uint64_t needed = chat_entry_bytes(user) + kTurnReplyBytes + kTurnNoticeBytes;
  if (needed > kMaxChatBytes - 2) return fail(kPromptTooLongText);
  if (chat_file_size(project.folder) > kMaxChatBytes - needed) return fail(kChatFullText);
  turn.project = std::move(project);
  turn.meta = std::move(meta);
  return turn;
}

// The agent and its model, the helper tools and the search path, the instruction files, and
// the attachments copied into the project.
Result<AgentSetup> prepare_turn(const SettingsStore& settings, const AccountService& account,
                                const std::filesystem::path& data, const Turn& turn,
                                const std::vector<std::string>& attachments) {
  AgentSetup setup;
  setup.kind = agent_kind(turn.meta.agent);
  const Settings current = settings.snapshot();
  setup.model = setup.kind == AgentKind::codex ? current.codexModel : current.claudeModel;
  GD_TRY(tools, write_helper_tools(data));
  setup.search_path = agent_search_path(tools, engine_search_path(data / "engine"));
  setup.api_key = stored_api_key(account);
  GD_CHECK(refresh_instruction_files(turn.project.folder));
  GD_TRY(imported, import_attachments(turn.project, attachments));
  setup.imported = std::move(imported);
  return setup;
}

// The user's message, and the title of a project still unnamed. What an earlier turn or render
// of the project kept on disk for want of the lock is saved first, so that the message follows
// the reply it answers.
Result<void> record_user_message(const Turn& turn, const std::vector<std::string>& imported) {
  GD_CHECK(save_kept_job_ends(turn.project));
  GD_TRY(history, load_chat(turn.project));
  const bool had_user_message = has_user_entry(history);
  ChatEntry user = new_chat_entry("user", turn.prompt);
  user.attachments = imported;
  GD_CHECK(save_chat_entry(turn.project, user, kTurnReplyBytes + kTurnNoticeBytes));
  if (!had_user_message && turn.meta.title == "New video") {
    GD_CHECK(set_project_title(turn.project, title_from_prompt(turn.prompt)));
  }
  return {};
}

// The agent's attempts: a second one, without resuming, when the first lost its session. A
// turn stopped before an attempt starts ends as cancelled without it.
TurnResult run_attempts(JobTicket& ticket, const Turn& turn, const AgentSetup& setup,
                        const std::filesystem::path& data, std::shared_ptr<Channel> channel) {
  const std::string agent_text = prompt_with_attachments(turn.prompt, setup.imported);
  TurnResult result;
  result.assistant = new_chat_entry("assistant", "");
  result.session = usable_session_id(turn.meta.sessionId);
  AgentRunRecord& record = result.record;
  record.channel = std::move(channel);
  // The reply and its activity are kept, and sent, only as far as the turn can store them;
  // the agent's stream is still read to its end.
  record.reply_room = kTurnReplyBytes;
  for (int attempt = 0; attempt < kAttemptLimit; ++attempt) {
    AgentEnvironment env;
    env.kind = setup.kind;
    env.model = setup.model;
    env.session = result.session;
    env.project_dir = turn.project.folder;
    env.search_path = setup.search_path;
    env.data_dir = data;
    env.api_key = setup.api_key;
    const Command command = agent_command(env);

    record.stderr_tail.clear();
    record.parser = StreamParser{};
    record.parser.kind = setup.kind;
    record.session_id.reset();
    record.error.reset();
    const bool resumed = result.session.has_value();

    auto run = run_agent_process(ticket, command, agent_text, record);
    result.outcome = attempt_outcome(run, record, setup.kind);
    // A session id the agent reports becomes the one to resume, only in the form of an id.
    if (record.session_id) result.session = usable_session_id(record.session_id);

    if (result.outcome.error && attempt == 0 && resumed && result.session &&
        attempt_lost_session(result.outcome.error, record)) {
      result.session.reset();
      result.outcome = {};
      continue;
    }
    break;
  }
  result.assistant.text = record.reply_text;
  result.assistant.activity = record.activities;
  return result;
}

// The session to resume, the agent's reply and activity, and a notice of how the turn ended,
// each cut to the room the turn kept for it. The agent has run: while another process keeps the
// projects' lock, the turn waits for it as long as it takes, telling the page that it is saving.
Result<void> save_turn(const Turn& turn, const TurnResult& result, Channel* channel) {
  JobEnd end;
  end.sets_session = true;
  end.session = result.session;
  const ChatEntry& assistant = result.assistant;
  if (!assistant.text.empty() || !assistant.activity.empty())
    end.entries.push_back(fit_chat_entry(assistant, kTurnReplyBytes));
  const AttemptOutcome& outcome = result.outcome;
  if (outcome.cancelled) {
    end.entries.push_back(new_chat_entry("notice", "Stopped."));
  } else if (outcome.error) {
    end.entries.push_back(
        fit_chat_entry(new_chat_entry("notice", *outcome.error), kTurnNoticeBytes));
  }
  return save_job_end(turn.project, end, [&] { emit_agent_event(channel, AgentEvent::saving()); });
}

}  // namespace

Result<void> agent_send(ProjectStore& store, Jobs& jobs, const SettingsStore& settings,
                        const AccountService& account, const std::filesystem::path& data,
                        const std::string& project_id, const std::string& prompt,
                        const std::vector<std::string>& attachments,
                        std::shared_ptr<Channel> channel) {
  // The project counts as working, and Stop reaches the turn, from here on: the page shows
  // the turn as soon as it is sent, before the tools, files and attachments are ready.
  auto ticket = JobTicket::take(jobs, agent_job_key(project_id));
  if (!ticket) return fail("This project is already working. Wait for it or stop it.");
  GD_TRY(turn, check_turn(store, project_id, prompt, attachments));
  GD_TRY(setup, prepare_turn(settings, account, data, turn, attachments));
  GD_CHECK(record_user_message(turn, setup.imported));
  TurnResult result = run_attempts(*ticket, turn, setup, data, channel);
  auto saved = save_turn(turn, result, channel.get());
  // The project is free again before the page hears that the turn is done. The turn has run
  // whether or not its end could be saved: the page hears of it, and of a failed save in the
  // answer, so it never takes the turn for one that was refused before it started.
  ticket.reset();
  emit_agent_event(channel.get(), AgentEvent::done(result.outcome.error, result.outcome.cancelled));
  return saved;
}

}  // namespace gd
