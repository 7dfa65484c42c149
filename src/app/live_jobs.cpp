#include "app/live_jobs.h"

#include <utility>

namespace gd {
namespace {

const char* kind_text(LiveJobKind kind) { return kind == LiveJobKind::agent ? "agent" : "render"; }

Json tagged(const char* type, LiveJobKind kind, const std::string& project_id) {
  Json out = Json::object();
  out["type"] = type;
  out["kind"] = kind_text(kind);
  out["projectId"] = project_id;
  return out;
}

Json tagged_event(LiveJobKind kind, const std::string& project_id, const Json& event) {
  Json out = tagged("event", kind, project_id);
  out["event"] = event;
  return out;
}

Json ended_message(LiveJobKind kind, const std::string& project_id,
                   const std::optional<std::string>& error) {
  Json out = tagged("ended", kind, project_id);
  out["error"] = error ? Json(*error) : Json(nullptr);
  return out;
}

// A page that went takes its channel's deliveries with it; the job goes on regardless.
void send_quietly(Channel& channel, const Json& message) {
  try {
    channel.send(message);
  } catch (...) {
  }
}

std::string event_type(const Json& event) {
  if (!event.is_object()) return {};
  auto it = event.find("type");
  return it != event.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string event_text(const Json& event, const char* key) {
  auto it = event.find(key);
  return it != event.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// The channel a followed job sends on: each event goes through the registry.
class LiveJobs::Forwarder : public Channel {
 public:
  Forwarder(LiveJobs& owner, std::uint64_t id) : owner_(owner), id_(id) {}
  void send(const Json& event) override { owner_.forward(id_, event); }

 private:
  LiveJobs& owner_;
  std::uint64_t id_;
};

void LiveJobs::Job::end(std::optional<std::string> error) {
  if (ended_) return;
  ended_ = true;
  owner_.finish(id_, std::move(error));
}

std::unique_ptr<LiveJobs::Job> LiveJobs::track(LiveJobKind kind, const std::string& project_id,
                                               std::shared_ptr<Channel> page) {
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    id = next_id_++;
    Entry entry;
    entry.kind = kind;
    entry.project_id = project_id;
    entry.target = std::move(page);
    running_.emplace(id, std::move(entry));
  }
  return std::make_unique<Job>(*this, id, std::make_shared<Forwarder>(*this, id));
}

void LiveJobs::forward(std::uint64_t id, const Json& event) {
  // The lock is held while the event is handed on, so that an attach sees each event either in
  // what it catches up on or on its channel, never in both and never in neither.
  std::lock_guard lock(mutex_);
  auto it = running_.find(id);
  if (it == running_.end()) return;
  Entry& entry = it->second;
  const std::string type = event_type(event);
  entry.sent = true;
  if (type == "saving") entry.saving = true;
  if (entry.kind == LiveJobKind::agent) {
    if (type == "text") {
      // Joined as the page joins the pieces of a reply.
      const std::string piece = event_text(event, "text");
      const std::size_t joined =
          entry.text.empty() ? piece.size() : entry.text.size() + 2 + piece.size();
      if (joined <= kTextLimit) {
        if (!entry.text.empty()) entry.text += "\n\n";
        entry.text += piece;
      }
    } else if (type == "activity") {
      if (entry.activity.size() < kActivityLimit)
        entry.activity.push_back(event_text(event, "label"));
    } else if (type == "done") {
      entry.last = event;
    }
  } else if (type == "progress") {
    entry.progress = event;
  } else if (type == "done" || type == "failed" || type == "cancelled") {
    entry.last = event;
  }
  if (!entry.target) return;
  send_quietly(*entry.target,
               entry.attached ? tagged_event(entry.kind, entry.project_id, event) : event);
}

void LiveJobs::finish(std::uint64_t id, std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  auto it = running_.find(id);
  if (it == running_.end()) return;
  Entry entry = std::move(it->second);
  running_.erase(it);
  released_.notify_all();
  // A second command for a project whose job is running is refused; the page's state for that
  // project belongs to the job that runs, so the refusal's end is not sent there.
  const bool refused_beside_another = !entry.sent && running(entry.kind, entry.project_id);
  if (entry.attached && entry.target && !refused_beside_another)
    send_quietly(*entry.target, ended_message(entry.kind, entry.project_id, error));
  // A command refused before its job started (busy, nothing to render) has nothing to show later.
  if (!entry.sent && error) return;
  // Kept until the next page attaches, which is told of it only when the page that was sent the
  // end did not get it: it had gone already, or went before the end reached it.
  const std::uint64_t mark = entry.target ? entry.target->delivery_mark() : 0;
  // Those whose end has reached its page by now make no room for this one.
  std::erase_if(ended_, [](const Ended& e) { return e.shown_to && e.shown_to->delivered(e.mark); });
  ended_.push_back(Ended{entry.kind, std::move(entry.project_id), std::move(entry.last),
                         std::move(error), std::move(entry.target), mark});
  while (ended_.size() > kEndedLimit) ended_.pop_front();
}

void LiveJobs::attach(std::shared_ptr<Channel> channel) {
  std::lock_guard lock(mutex_);
  for (const Ended& ended : ended_) {
    if (ended.shown_to && ended.shown_to->delivered(ended.mark)) continue;
    if (ended.last) send_quietly(*channel, tagged_event(ended.kind, ended.project_id, *ended.last));
    send_quietly(*channel, ended_message(ended.kind, ended.project_id, ended.error));
  }
  ended_.clear();
  for (auto& [id, entry] : running_) {
    entry.target = channel;
    entry.attached = true;
    // One catch-up per project and kind: the oldest command, the one that holds the job (a later
    // one is being refused).
    bool announced = false;
    for (const auto& [other_id, other] : running_) {
      if (other_id == id) break;
      announced = announced || (other.kind == entry.kind && other.project_id == entry.project_id);
    }
    if (announced) continue;
    Json running = tagged("running", entry.kind, entry.project_id);
    if (entry.kind == LiveJobKind::agent) {
      running["text"] = entry.text;
      running["activity"] = entry.activity;
    } else {
      running["progress"] = entry.progress ? *entry.progress : Json(nullptr);
    }
    if (entry.saving) running["saving"] = true;
    send_quietly(*channel, running);
    if (entry.last) send_quietly(*channel, tagged_event(entry.kind, entry.project_id, *entry.last));
  }
  released_.notify_all();
}

bool LiveJobs::running(LiveJobKind kind, const std::string& project_id) const {
  for (const auto& [id, entry] : running_)
    if (entry.kind == kind && entry.project_id == project_id) return true;
  return false;
}

void LiveJobs::wait_until_released(const std::shared_ptr<Channel>& channel) {
  std::unique_lock lock(mutex_);
  // Counted while it waits, never while it looks: a count seen under the lock means the caller
  // found jobs still sending to its channel.
  ++waiting_;
  released_.wait(lock, [&] {
    for (const auto& [id, entry] : running_)
      if (entry.target == channel) return false;
    return true;
  });
  --waiting_;
}

std::size_t LiveJobs::waiting_count() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

std::size_t LiveJobs::running_count() const {
  std::lock_guard lock(mutex_);
  return running_.size();
}

std::size_t LiveJobs::ended_count() const {
  std::lock_guard lock(mutex_);
  return ended_.size();
}

}  // namespace gd
