// The registry of turns and renders under way: what a page that attaches catches up on, where
// the later events go, what is kept of jobs that ended, and the bounds on what is kept.
#include "app/live_jobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/recording_channel.h"
#include "support/test_support.h"

namespace {

using gd::Json;
using gd::LiveJobKind;
using gd::LiveJobs;
using gdtest::RecordingChannel;

Json text_event(const std::string& text) { return Json{{"type", "text"}, {"text", text}}; }
Json activity_event(const std::string& label) {
  return Json{{"type", "activity"}, {"label", label}};
}
Json progress_event(double percent) {
  return Json{{"type", "progress"},
              {"stage", "capture"},
              {"label", "Drawing frames"},
              {"percent", percent}};
}

TEST(LiveJobs, EventsGoToTheStartingPageUntouchedUntilAPageAttaches) {
  LiveJobs jobs;
  auto page = std::make_shared<RecordingChannel>();
  auto job = jobs.track(LiveJobKind::render, "p1", page);
  job->channel()->send(progress_event(10));
  job->end(std::nullopt);
  ASSERT_EQ(page->events().size(), 1u);
  EXPECT_EQ(page->last(), progress_event(10));
  EXPECT_EQ(jobs.running_count(), 0u);
}

TEST(LiveJobs, AnAttachingPageCatchesUpOnATurnAndGetsItsLaterEventsAndItsEnd) {
  LiveJobs jobs;
  auto old_page = std::make_shared<RecordingChannel>();
  auto job = jobs.track(LiveJobKind::agent, "p1", old_page);
  job->channel()->send(Json{{"type", "session"}, {"id", "s1"}});
  job->channel()->send(text_event("Working on it."));
  job->channel()->send(activity_event("Wrote index.html"));
  job->channel()->send(text_event("Almost there."));

  auto page = std::make_shared<RecordingChannel>();
  jobs.attach(page);
  job->channel()->send(text_event("Done."));
  const Json done = {{"type", "done"}, {"error", nullptr}, {"cancelled", false}};
  job->channel()->send(done);
  job->end(std::nullopt);

  const std::vector<Json> expected = {
      {{"type", "running"},
       {"kind", "agent"},
       {"projectId", "p1"},
       {"text", "Working on it.\n\nAlmost there."},
       {"activity", {"Wrote index.html"}}},
      {{"type", "event"}, {"kind", "agent"}, {"projectId", "p1"}, {"event", text_event("Done.")}},
      {{"type", "event"}, {"kind", "agent"}, {"projectId", "p1"}, {"event", done}},
      {{"type", "ended"}, {"kind", "agent"}, {"projectId", "p1"}, {"error", nullptr}},
  };
  EXPECT_EQ(page->events(), expected);
  // The page that went gets nothing more.
  EXPECT_EQ(old_page->events().size(), 4u);
}

TEST(LiveJobs, ARenderCatchesUpOnItsLastProgressOrNoneYet) {
  LiveJobs jobs;
  auto old_page = std::make_shared<RecordingChannel>();
  auto quiet = jobs.track(LiveJobKind::render, "a", old_page);
  auto busy = jobs.track(LiveJobKind::render, "b", old_page);
  busy->channel()->send(progress_event(12.5));
  busy->channel()->send(progress_event(40));
  auto page = std::make_shared<RecordingChannel>();
  jobs.attach(page);
  const std::vector<Json> expected = {
      {{"type", "running"}, {"kind", "render"}, {"projectId", "a"}, {"progress", nullptr}},
      {{"type", "running"},
       {"kind", "render"},
       {"projectId", "b"},
       {"progress", progress_event(40)}},
  };
  EXPECT_EQ(page->events(), expected);
  // A cancelled render: its event, then its end.
  busy->channel()->send(Json{{"type", "cancelled"}});
  busy->end(std::nullopt);
  EXPECT_EQ(page->events().at(2)["event"], Json({{"type", "cancelled"}}));
  EXPECT_EQ(page->last(),
            Json({{"type", "ended"}, {"kind", "render"}, {"projectId", "b"}, {"error", nullptr}}));
}

// A turn and a render that have ended and wait to save their ends: a page that attaches then
// learns that they are saving, so that it can offer Stop for the wait.
TEST(LiveJobs, AnAttachingPageLearnsWhichJobsWaitToSaveTheirEnds) {
  LiveJobs jobs;
  auto old_page = std::make_shared<RecordingChannel>();
  auto turn = jobs.track(LiveJobKind::agent, "a", old_page);
  auto render = jobs.track(LiveJobKind::render, "b", old_page);
  turn->channel()->send(text_event("Done."));
  turn->channel()->send(Json{{"type", "saving"}});
  render->channel()->send(progress_event(100));
  render->channel()->send(Json{{"type", "saving"}});
  auto page = std::make_shared<RecordingChannel>();
  jobs.attach(page);
  const std::vector<Json> expected = {
      {{"type", "running"},
       {"kind", "agent"},
       {"projectId", "a"},
       {"text", "Done."},
       {"activity", Json::array()},
       {"saving", true}},
      {{"type", "running"},
       {"kind", "render"},
       {"projectId", "b"},
       {"progress", progress_event(100)},
       {"saving", true}},
  };
  EXPECT_EQ(page->events(), expected);
}

TEST(LiveJobs, AJobThatEndedWhileNoPageWasThereIsToldToTheNextPageOnce) {
  struct Case {
    const char* name;
    LiveJobKind kind;
    std::vector<Json> events;
    std::optional<std::string> error;
    std::vector<Json> told;  // what the next page gets
  };
  const Json done_render = {{"type", "done"}, {"path", "/p/renders/v.mp4"}};
  const Json failed = {{"type", "failed"}, {"message", "The render stopped without saying why."}};
  const Json done_turn = {{"type", "done"}, {"error", nullptr}, {"cancelled", false}};
  auto ended = [](const char* kind, std::optional<std::string> error) {
    return Json{{"type", "ended"},
                {"kind", kind},
                {"projectId", "p"},
                {"error", error ? Json(*error) : Json(nullptr)}};
  };
  auto event = [](const char* kind, const Json& e) {
    return Json{{"type", "event"}, {"kind", kind}, {"projectId", "p"}, {"event", e}};
  };
  const std::vector<Case> cases = {
      {"render done",
       LiveJobKind::render,
       {progress_event(50), done_render},
       std::nullopt,
       {event("render", done_render), ended("render", std::nullopt)}},
      {"render failed",
       LiveJobKind::render,
       {failed},
       std::nullopt,
       {event("render", failed), ended("render", std::nullopt)}},
      {"turn done",
       LiveJobKind::agent,
       {text_event("Hi"), done_turn},
       std::nullopt,
       {event("agent", done_turn), ended("agent", std::nullopt)}},
      // A render that ran but could not record its file: the command's own error is its end.
      {"render that ran, then failed to record",
       LiveJobKind::render,
       {progress_event(99)},
       "Could not save project.json",
       {ended("render", "Could not save project.json")}},
      // Refused before anything ran: nothing to tell.
      {"refused",
       LiveJobKind::render,
       {},
       "This project is already busy. Wait for it to finish or stop it.",
       {}},
  };
  for (const auto& c : cases) {
    LiveJobs jobs;
    auto gone = std::make_shared<RecordingChannel>();
    {
      auto job = jobs.track(c.kind, "p", gone);
      gone->leave();
      for (const auto& e : c.events) job->channel()->send(e);
      job->end(c.error);
    }
    auto page = std::make_shared<RecordingChannel>();
    jobs.attach(page);
    EXPECT_EQ(page->events(), c.told) << c.name;
    auto next = std::make_shared<RecordingChannel>();
    jobs.attach(next);
    EXPECT_TRUE(next->events().empty()) << c.name;
  }
}

// Whether the next page is told of a job depends on whether the page that was sent its end got
// it: a page that was there and got it has shown it (a failure stays shown once), one that went
// before the end reached it has not. For a page that started the job and for one that attached.
TEST(LiveJobs, TheNextPageIsToldOnlyOfEndsNoPageGot) {
  enum class Fate { stays, goes_before_the_end, goes_with_the_end_on_its_way };
  struct Case {
    const char* name;
    bool attached;  // the job was followed by an attached page, not the one that started it
    Fate fate;
    bool told;
  };
  const Case cases[] = {
      {"starting page that stays", false, Fate::stays, false},
      {"starting page gone before the end", false, Fate::goes_before_the_end, true},
      {"starting page gone with the end on its way", false, Fate::goes_with_the_end_on_its_way,
       true},
      {"attached page that stays", true, Fate::stays, false},
      {"attached page gone before the end", true, Fate::goes_before_the_end, true},
      {"attached page gone with the end on its way", true, Fate::goes_with_the_end_on_its_way,
       true},
  };
  const Json failed = {{"type", "failed"}, {"message", "Render failed"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LiveJobs jobs;
    auto starter = std::make_shared<RecordingChannel>();
    auto job = jobs.track(LiveJobKind::render, "p", starter);
    job->channel()->send(progress_event(25));
    auto page = starter;
    if (c.attached) {
      starter->leave();
      page = std::make_shared<RecordingChannel>();
      jobs.attach(page);
    }
    if (c.fate == Fate::goes_before_the_end) page->leave();
    if (c.fate == Fate::goes_with_the_end_on_its_way) page->hold();
    job->channel()->send(failed);
    job->end(std::nullopt);
    if (c.fate == Fate::goes_with_the_end_on_its_way) page->leave();
    if (c.fate == Fate::stays) {
      ASSERT_FALSE(page->events().empty());
      EXPECT_EQ(page->last()["type"], c.attached ? "ended" : "failed");
    }

    auto next = std::make_shared<RecordingChannel>();
    jobs.attach(next);
    if (c.told) {
      const std::vector<Json> told = {
          {{"type", "event"}, {"kind", "render"}, {"projectId", "p"}, {"event", failed}},
          {{"type", "ended"}, {"kind", "render"}, {"projectId", "p"}, {"error", nullptr}},
      };
      EXPECT_EQ(next->events(), told);
    } else {
      EXPECT_EQ(next->events(), std::vector<Json>{});
    }
  }
}

TEST(LiveJobs, AJobLeftWithoutAnEndEndsWithoutAnError) {
  LiveJobs jobs;
  auto page = std::make_shared<RecordingChannel>();
  jobs.attach(page);
  auto old = std::make_shared<RecordingChannel>();
  {
    auto job = jobs.track(LiveJobKind::agent, "p", old);
    jobs.attach(page);
  }
  EXPECT_EQ(page->last(),
            Json({{"type", "ended"}, {"kind", "agent"}, {"projectId", "p"}, {"error", nullptr}}));
  EXPECT_EQ(jobs.running_count(), 0u);
}

// The attaching page's call is answered once nothing is left for its channel: at once without
// jobs; after the end of the last job it follows; or when a later page takes the jobs over.
TEST(LiveJobs, AnAttachedChannelIsReleasedWhenItsJobsEndOrMoveOn) {
  LiveJobs jobs;
  auto none = std::make_shared<RecordingChannel>();
  jobs.attach(none);
  jobs.wait_until_released(none);  // returns at once

  auto old = std::make_shared<RecordingChannel>();
  auto first = jobs.track(LiveJobKind::agent, "a", old);
  auto second = jobs.track(LiveJobKind::render, "b", old);
  auto page = std::make_shared<RecordingChannel>();
  jobs.attach(page);
  first->end(std::nullopt);
  // With one of its jobs ended and one running, the call finds a job still sending to its
  // channel and waits: counted as waiting, which it is only after looking and finding one.
  std::atomic<bool> released = false;
  std::thread waiter([&] {
    jobs.wait_until_released(page);
    released = true;
  });
  ASSERT_TRUE(gdtest::wait_until([&] { return jobs.waiting_count() == 1 || released; }));
  EXPECT_FALSE(released.load());
  second->end(std::nullopt);
  waiter.join();
  EXPECT_EQ(jobs.waiting_count(), 0u);
  // Its end was sent before the call could be answered.
  EXPECT_EQ(page->last()["type"], "ended");
  EXPECT_EQ(page->last()["projectId"], "b");

  auto third = jobs.track(LiveJobKind::agent, "c", old);
  auto gone = std::make_shared<RecordingChannel>();
  jobs.attach(gone);
  std::thread replaced([&] { jobs.wait_until_released(gone); });
  jobs.attach(std::make_shared<RecordingChannel>());
  replaced.join();
}

// A second command for the same project, refused while the first job runs, neither hides the
// running job's catch-up nor ends it in the page.
TEST(LiveJobs, ARefusedSecondCommandLeavesTheRunningJobAsTheOneShown) {
  LiveJobs jobs;
  auto old = std::make_shared<RecordingChannel>();
  auto job = jobs.track(LiveJobKind::agent, "p", old);
  job->channel()->send(text_event("Working on it."));
  auto refused = jobs.track(LiveJobKind::agent, "p", old);
  auto page = std::make_shared<RecordingChannel>();
  jobs.attach(page);
  refused->end("This project is already working. Wait for it or stop it.");
  ASSERT_EQ(page->events().size(), 1u);
  EXPECT_EQ(page->last()["text"], "Working on it.");
  job->end(std::nullopt);
  EXPECT_EQ(page->last(),
            Json({{"type", "ended"}, {"kind", "agent"}, {"projectId", "p"}, {"error", nullptr}}));
  EXPECT_EQ(page->events().size(), 2u);

  // The other way round: the running job ends first, and its end is sent all the same.
  auto second = jobs.track(LiveJobKind::render, "q", old);
  second->channel()->send(progress_event(5));
  auto refused_render = jobs.track(LiveJobKind::render, "q", old);
  auto next = std::make_shared<RecordingChannel>();
  jobs.attach(next);
  second->end(std::nullopt);
  EXPECT_EQ(next->last()["type"], "ended");
  refused_render->end("This project is already busy. Wait for it to finish or stop it.");
  EXPECT_EQ(next->last()["error"],
            "This project is already busy. Wait for it to finish or stop it.");
}

TEST(LiveJobs, WhatIsKeptIsBounded) {
  LiveJobs jobs;
  auto gone = std::make_shared<RecordingChannel>();
  gone->hold();  // the page has gone with everything on its way
  gone->leave();
  for (int i = 0; i < 40; ++i) {
    auto job = jobs.track(LiveJobKind::render, "p" + std::to_string(i), gone);
    job->channel()->send(Json{{"type", "cancelled"}});
  }
  EXPECT_EQ(jobs.ended_count(), LiveJobs::kEndedLimit);

  // The newest ends are the ones kept.
  auto page = std::make_shared<RecordingChannel>();
  jobs.attach(page);
  EXPECT_EQ(page->last()["projectId"], "p39");
  EXPECT_EQ(page->events().front()["projectId"], "p" + std::to_string(40 - LiveJobs::kEndedLimit));

  // A turn's text and activity stop growing at their limits.
  auto starter = std::make_shared<RecordingChannel>();
  auto job = jobs.track(LiveJobKind::agent, "t", starter);
  const std::string piece(100'000, 'x');
  for (int i = 0; i < 20; ++i) job->channel()->send(text_event(piece));
  for (size_t i = 0; i < LiveJobs::kActivityLimit + 50; ++i)
    job->channel()->send(activity_event("Read a file"));
  auto later = std::make_shared<RecordingChannel>();
  jobs.attach(later);
  const Json running = later->events().front();
  EXPECT_LE(running["text"].get<std::string>().size(), LiveJobs::kTextLimit);
  EXPECT_GT(running["text"].get<std::string>().size(), LiveJobs::kTextLimit - piece.size() - 2);
  EXPECT_EQ(running["activity"].size(), LiveJobs::kActivityLimit);
  // The events themselves still all reach the page.
  EXPECT_EQ(starter->events().size(), 20u + LiveJobs::kActivityLimit + 50u);

  // Ends a page got make no room for those it did not.
  for (int i = 0; i < 40; ++i) {
    auto shown = jobs.track(LiveJobKind::render, "s" + std::to_string(i), starter);
    shown->channel()->send(Json{{"type", "cancelled"}});
  }
  auto missed = jobs.track(LiveJobKind::render, "missed", gone);
  missed->end(std::nullopt);
  EXPECT_EQ(jobs.ended_count(), 1u);
}

// Events sent while a page attaches land either in its catch-up or on its channel, each once.
TEST(LiveJobs, NoEventIsLostOrDoubledWhileAPageAttaches) {
  for (int round = 0; round < 20; ++round) {
    LiveJobs jobs;
    auto gone = std::make_shared<RecordingChannel>();
    auto job = jobs.track(LiveJobKind::agent, "p", gone);
    constexpr int kPieces = 2000;
    std::thread sender([&] {
      for (int i = 0; i < kPieces; ++i) job->channel()->send(text_event(std::to_string(i)));
    });
    auto page = std::make_shared<RecordingChannel>();
    jobs.attach(page);
    sender.join();
    const auto events = page->events();
    ASSERT_FALSE(events.empty());
    std::string seen = events.front()["text"];
    for (size_t i = 1; i < events.size(); ++i) {
      const std::string piece = events[i]["event"]["text"];
      seen = seen.empty() ? piece : seen + "\n\n" + piece;
    }
    std::string all;
    for (int i = 0; i < kPieces; ++i) all += (i ? "\n\n" : "") + std::to_string(i);
    ASSERT_EQ(seen, all) << "round " << round;
  }
}

}  // namespace
