// Tool detection: the version probes of Node.js, npm, FFmpeg and the agents, and how their
// outputs are read.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "process/proc.h"

namespace gd {

// The first line of a probe's output ('\n' ends it, a '\r' before it is dropped), trimmed;
// nothing when there is no output or the line is empty.
std::optional<std::string> first_line(const std::optional<std::string>& output);

// Node.js is usable: the version without leading 'v's, up to the first '.', is an unsigned
// decimal number of 22 or more.
bool node_version_ok(const std::optional<std::string>& node);

// How long one version probe may take before its program is passed over (killed with its
// process group). Node.js programs the size of an agent's command line (npm, TypeScript's and
// ESLint's) tell their version within 2.5 s on a machine with five busy processes per core, a
// program run from a cold disk may take a few seconds more: 20 s is several times that, and
// short enough that the setup screen is not held long by a program that never answers.
inline constexpr std::chrono::milliseconds kProbeLimit{20000};

// The limit of the setup check's probes: `usual`; in a build with the test hooks, while
// GLIMMERDECK_TEST_HOOKS is 1, the milliseconds GLIMMERDECK_TEST_PROBE_LIMIT_MS gives when set.
std::chrono::milliseconds check_limit(std::chrono::milliseconds usual);

// The Node.js that children run, and the version the setup status shows.
struct NodeChoice {
  // The first `node` on the search path whose version is 22 or newer; nothing when none is.
  std::optional<std::filesystem::path> program;
  // The chosen program's version; without one, the version of the first `node` found (nothing
  // when none was found or it gave no version): that is the one children then run.
  std::optional<std::string> version;
  // No program was chosen and at least one `node` ran out of the time limit.
  bool unanswered = false;
};

// Which remembered answers a version probe takes (see probe_version).
enum class Remembered {
  // Any answer the unchanged program gave before, a probe that ran out of its time limit
  // included: for the search paths of turns, renders and the engine's commands, which ask often
  // and must not wait for a hanging program at every turn.
  any,
  // None: the program is asked again, whatever it answered before, and its new answer replaces
  // the remembered one for every later caller. For the setup check, which the user repeats
  // after installing something: a program may answer differently without changing itself (a
  // version manager's `node` after a new default, an agent's script on a newer Node.js), and
  // one that ran out of time once (a cold mount, a slow disk) may answer now. A probe another
  // caller started is never waited for: it may have run for most of its limit already.
  none,
};

// Runs a version probe (`command` as capture_output runs it) and remembers its answer, so that
// a program that hangs costs its time limit once, not at every turn and render; the setup check
// (Remembered::none) asks again and replaces the answer. An answer is kept for the program the
// command's PATH gives, its arguments and its environment changes, and holds while that program's
// file is the same: the same path, device and inode, size, and modification and change times; a
// changed file is asked again. Turns probing one program from several threads at once run it
// once and share its answer, waiting for a running probe only until its limit (and the moments
// its kill takes) has passed; a setup check never shares. A program that cannot be found is not
// remembered.
Capture probe_version(const Command& command, std::optional<std::chrono::milliseconds> limit,
                      Remembered remembered);

// Runs `--version` of every `node` on a search path, in order, until one is 22 or newer. Only
// absolute folders count (a relative one names a different folder in every child's working
// folder); a file already asked under another name is not asked again. A program that cannot
// start, fails, or prints no version within `limit` is passed over. Each probe is a
// probe_version, taking the remembered answers `remembered` allows.
NodeChoice choose_node(const std::string& search_path,
                       std::chrono::milliseconds limit = kProbeLimit,
                       Remembered remembered = Remembered::any);

// The search path with the chosen program's folder in front, so that `node` and the `npm`
// beside it (and every `#!/usr/bin/env node` script) run on it; unchanged without one.
std::string with_node_folder(const NodeChoice& choice, const std::string& search_path);

// The search path of children that run Node.js or npm: the tool search path, computed now,
// with the folder of the Node.js chosen on it in front. The choice takes any remembered answer.
std::string node_search_path();

// The version word of FFmpeg's first line: its third word split at Unicode white space, or the
// whole line when it has fewer than three words.
std::optional<std::string> ffmpeg_version_word(const std::optional<std::string>& line);

// The agents' `--version` outputs (trimmed standard output on exit 0, else nothing).
struct AgentVersions {
  std::optional<std::string> claude, codex;
  // The agents whose probe ran out of its limit: "claude", "codex", in that order.
  std::vector<std::string> unanswered = {};
};

// Runs both agents' version probes at once on `node_path` (a search path made by
// node_search_path: an agent installed with npm is a `#!/usr/bin/env node` script, which must
// run on the chosen Node.js as the turns run it), each limited to `limit` when one is given. The
// one place the agents are probed: the setup status and the problem report both read it.
AgentVersions probe_agents(const std::string& node_path,
                           std::optional<std::chrono::milliseconds> limit, Remembered remembered);

// The same on node_search_path(), taking any remembered answer.
AgentVersions probe_agents(std::optional<std::chrono::milliseconds> limit = std::nullopt);

// Raw outputs of the five version probes (trimmed standard output on exit 0, else nothing),
// and the search path that Node.js children get.
struct ProbeOutputs {
  std::optional<std::string> node, npm, ffmpeg, claude, codex;
  // The tool search path with the chosen Node.js's folder in front (see node_search_path).
  std::string node_path = {};
  // The programs whose probe ran out of its limit, in the order "node", "npm", "ffmpeg",
  // "claude", "codex"; each counts as missing for this check.
  std::vector<std::string> unanswered = {};
};

// Runs the version probes of the setup check: FFmpeg beside the choice of Node.js (`node` is
// the chosen one's version, or the first one's), then `npm` and the agents on the chosen one's
// path, so that each is asked as the engine install and the turns run it. Asks every program
// again (Remembered::none), each within check_limit(kProbeLimit). Never fails; a missing tool,
// or one that does not answer within the limit, reads as nothing.
ProbeOutputs probe_tools();

}  // namespace gd
