// One turn of a project's conversation: checks, the project's files, the attachments, the
// chat entries, the agent's attempts, and what is saved afterwards.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "vendor/account.h"
#include "process/jobs.h"
#include "projects/project_store.h"
#include "projects/projects.h"
#include "settings/settings.h"
#include "bridge/shell.h"

namespace gd {

// Runs one turn. Answers nothing once the final "done" event was sent, whatever the agent did;
// otherwise the text of the step that stopped the turn.
Result<void> agent_send(ProjectStore& store, Jobs& jobs, const SettingsStore& settings,
                        const AccountService& account, const std::string& project_id,
                        const std::string& prompt, const std::vector<std::string>& attachments,
                        std::shared_ptr<Channel> channel);

// Writes the authoring guide to CLAUDE.md and then AGENTS.md where they differ from it:
// "Could not update {name}: {error}".
Result<void> refresh_instruction_files(const ProjectStore& store, std::string_view project_id);

// The last component of a path as the page sent it, or nothing when it has none (empty, the
// root, or ending in "..").
std::optional<std::string> attachment_source_name(std::string_view path);

// A file name cleaned for the assets folder: every character other than ASCII letters, digits,
// '-', '_' and '.' becomes '-', then '-' and '.' are removed at both ends; "file" when empty.
std::string clean_attachment_name(std::string_view name);

// Copies the files into the project's assets folder under free names; answers their
// "assets/{name}" paths in input order. Never writes through a link that leads out of the
// project.
Result<std::vector<std::string>> import_attachments(const ProjectStore& store,
                                                    std::string_view project_id,
                                                    const std::vector<std::string>& paths);

// The first six words of the prompt, "…" after them when there were more, the first character
// in upper case; "New video" when the prompt has no words.
std::string title_from_prompt(std::string_view prompt);

// Sets the project's title and updatedAt under the store's lock.
Result<ProjectMeta> set_project_title(ProjectStore& store, std::string_view project_id,
                                      const std::string& title);

// What the agent reads on its standard input: the prompt, and a note listing attached files.
std::string prompt_with_attachments(const std::string& prompt,
                                    const std::vector<std::string>& imported);

}  // namespace gd
