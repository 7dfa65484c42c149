// The agent turns and renders under way, as a page that loads again needs to see them. Each
// such job's events pass through here on their way to the page that started it; the registry
// keeps what a later page needs to catch up (a turn's text and activity so far, a render's last
// progress, how each ended) and, once a new page attaches, sends the job's later events there.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "host/channel.h"

namespace gd {

enum class LiveJobKind { agent, render };

class LiveJobs {
 public:
  // How much of a turn a page can catch up on: the first bytes of its text and the first
  // activity labels (the whole reply is in the chat once the turn has ended).
  static constexpr std::size_t kTextLimit = 1'000'000;
  static constexpr std::size_t kActivityLimit = 1000;
  // Jobs that ended and are kept for the next page that attaches, newest last.
  static constexpr std::size_t kEndedLimit = 16;

  // One job followed from its command's start to its end. Its channel is what the job sends its
  // events on; end() (or the destructor) marks the command's end with its error, if any.
  class Job {
   public:
    Job(LiveJobs& owner, std::uint64_t id, std::shared_ptr<Channel> channel)
        : owner_(owner), id_(id), channel_(std::move(channel)) {}
    ~Job() { end(std::nullopt); }
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    const std::shared_ptr<Channel>& channel() const { return channel_; }
    void end(std::optional<std::string> error);

   private:
    LiveJobs& owner_;
    std::uint64_t id_;
    std::shared_ptr<Channel> channel_;
    bool ended_ = false;
  };

  // Starts following a job of `kind` for the project; its events go to `page` until a page
  // attaches.
  std::unique_ptr<Job> track(LiveJobKind kind, const std::string& project_id,
                             std::shared_ptr<Channel> page);

  // A page that starts: sends it, on `channel`, each job that ended since the last attach
  // without its end reaching a page (it ended while no page was there, or as its page went: its
  // last event and its end) and each job still running (what it has done so far), and from then
  // on every job's later events and its end, each tagged with its kind and project:
  //   {"type":"running","kind":"agent","projectId":…,"text":…,"activity":[…]}
  //   {"type":"running","kind":"render","projectId":…,"progress":{…} or null}
  // (each with "saving":true once the job has ended and waits to save its end)
  //   {"type":"event","kind":…,"projectId":…,"event":{the job's own event}}
  //   {"type":"ended","kind":…,"projectId":…,"error":text or null}
  void attach(std::shared_ptr<Channel> channel);

  // Blocks until no running job sends to `channel` any more: every job it followed has ended
  // (its end sent) or a later page has attached. The page's channel lives until its call is
  // answered, so jobs_attach answers only then.
  void wait_until_released(const std::shared_ptr<Channel>& channel);

  // The number of jobs running now, and of ended ones kept.
  std::size_t running_count() const;
  std::size_t ended_count() const;
  // The number of wait_until_released calls that found a job still sending to their channel
  // and wait for it.
  std::size_t waiting_count() const;

 private:
  struct Entry {
    LiveJobKind kind;
    std::string project_id;
    std::shared_ptr<Channel> target;
    bool attached = false;  // the target is a page's attach channel: messages go tagged
    std::string text;
    std::vector<std::string> activity;
    std::optional<Json> progress;
    bool saving = false;       // the job sent "saving": it waits to save its end
    std::optional<Json> last;  // the job's final event ("done", "failed", "cancelled")
    bool sent = false;         // the job sent an event: it got past its command's checks
  };
  struct Ended {
    LiveJobKind kind;
    std::string project_id;
    std::optional<Json> last;
    std::optional<std::string> error;
    std::shared_ptr<Channel> shown_to;  // the page its events and end were sent to, if any
    std::uint64_t mark = 0;             // shown_to's delivery mark after the end
  };
  class Forwarder;

  void forward(std::uint64_t id, const Json& event);
  void finish(std::uint64_t id, std::optional<std::string> error);
  // Whether a job of the kind runs for the project; under the lock.
  bool running(LiveJobKind kind, const std::string& project_id) const;

  mutable std::mutex mutex_;
  std::condition_variable released_;  // a job ended, or a page attached
  std::uint64_t next_id_ = 1;
  std::size_t waiting_ = 0;
  std::map<std::uint64_t, Entry> running_;  // in the order the jobs started
  std::deque<Ended> ended_;
};

}  // namespace gd
