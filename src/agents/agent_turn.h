// One turn of a project's conversation: checks, the project's files, the attachments, the
// chat entries, the agent's attempts, and what is saved afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "host/shell.h"
#include "process/jobs.h"
#include "projects/project_store.h"
#include "projects/projects.h"
#include "service/account.h"
#include "settings/settings.h"

namespace gd {

// The room a turn keeps free in chat.json, before its agent starts, for what it stores after
// it: the agent's reply (its text and activity cut to fit when longer) and the notice of how
// the turn ended (cut the same way). A turn that would leave less is refused with
// kChatFullText before anything is written or run.
inline constexpr std::uint64_t kTurnReplyBytes = 1'000'000;
inline constexpr std::uint64_t kTurnNoticeBytes = 16'000;

// A prompt that would not fit in chat.json with that room even in a new project.
inline constexpr const char* kPromptTooLongText =
    "This message is too long to keep in the chat. Shorten it and send it again.";

// Runs one turn. Answers nothing once the final "done" event was sent, whatever the agent did;
// otherwise the text of the step that stopped the turn.
// `data` is the data folder, where the helper tools and the engine live.
Result<void> agent_send(ProjectStore& store, Jobs& jobs, const SettingsStore& settings,
                        const AccountService& account, const std::filesystem::path& data,
                        const std::string& project_id, const std::string& prompt,
                        const std::vector<std::string>& attachments,
                        std::shared_ptr<Channel> channel);

// Writes the authoring guide to CLAUDE.md and then AGENTS.md where they differ from it, and the
// GSAP copy the guide's compositions load where no gsap.min.js exists (a project made before
// new projects carried one): "Could not update {name}: {error}".
Result<void> refresh_instruction_files(const std::filesystem::path& project_folder);

}  // namespace gd
