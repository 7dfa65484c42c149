// account.json as the account service writes it, the masked key, and the account link's
// question.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <sstream>

#include "app/account_links.h"
#include "app/setup.h"
#include "service/account.h"
#include "service/deep_links.h"
#include "shell/headless_shell.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// The key is 46 characters: "gd_", 39 letters and "a1-_". Its hint keeps the first 7 and the last
// 4, so "gd_AAAA...a1-_" is the hint every later expectation uses.
const std::string kKeyA = "gd_" + std::string(39, 'A') + "a1-_";
// A second key of the same form, with different first and last characters, so a test can tell from
// the hint or the stored value which of the two the service holds.
const std::string kKeyB = "gd_" + std::string(39, 'B') + "b2-_";

// Returns only the permission bits, because 07777 masks off the file-type bits of st_mode. A
// failed stat is recorded as a test failure, and the zeroed mode is still returned.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

// Keys longer than 11 characters show 7 leading and 4 trailing characters around "...". At 11
// characters or fewer the hint is the fixed "gd_...", as the 11-character and empty rows show, so
// nothing of a short value is shown.
TEST(AccountStore, KeyHintTable) {
  struct Case {
    std::string key, hint;
  } cases[] = {
      {kKeyA, "gd_AAAA...a1-_"},
      {"abcdefghijkl", "abcdefg...ijkl"},
      {"abcdefghijk", "gd_..."},
      {"", "gd_..."},
  };
  // Streaming the key names the failing row, since all rows share one EXPECT.
  for (const auto& c : cases) EXPECT_EQ(gd::key_hint(c.key), c.hint) << c.key;
}

// The file text is pretty-printed with a two-space indent and writes a missing e-mail as null. The
// status is compact, and its keyHint is null when no account is held.
TEST(AccountStore, FileTextAndStatus) {
  EXPECT_EQ(gd::account_file_text({kKeyA, std::nullopt}),
            "{\n  \"apiKey\": \"" + kKeyA + "\",\n  \"email\": null\n}");
  EXPECT_EQ(gd::account_file_text({kKeyA, "a@b.c"}),
            "{\n  \"apiKey\": \"" + kKeyA + "\",\n  \"email\": \"a@b.c\"\n}");
  EXPECT_EQ(gd::dump_compact(gd::account_status_json(std::nullopt)),
            R"({"connected":false,"email":null,"keyHint":null})");
  EXPECT_EQ(gd::dump_compact(gd::account_status_json(gd::StoredAccount{kKeyA, "a@b.c"})),
            R"({"connected":true,"email":"a@b.c","keyHint":"gd_AAAA...a1-_"})");
}

// Starts from a world-readable file and a leftover world-writable account.json.tmp. After store,
// the file must be owner-only and the temporary must be gone.
TEST(AccountStore, WrittenForItsOwnerOnlyAndReadBack) {
  gdtest::TempDir dir;
  const auto path = dir / "account.json";
  // A file left readable by everyone, and a temporary file an earlier crash left behind.
  gdtest::write_text(path, "old");
  ::chmod(path.c_str(), 0644);
  gdtest::write_text(dir / "account.json.tmp", "partial");
  ::chmod((dir / "account.json.tmp").c_str(), 0666);

  // The last argument is the account held at start. std::nullopt means nothing is connected yet.
  gd::AccountService service(path, *gd::HttpClient::create(), std::nullopt);
  // store returns 0 on success and an errno value otherwise (EISDIR below), so ASSERT stops the
  // test before any mode check on a failed write.
  ASSERT_EQ(service.store({kKeyA, "a@b.c"}), 0);
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_FALSE(fs::exists(dir / "account.json.tmp"));
  // Reads the file from disk on its own, so this checks what was written and not only what the
  // service keeps in memory.
  auto loaded = gd::load_stored_account(path);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->apiKey, kKeyA);
  EXPECT_EQ(loaded->email, "a@b.c");
  EXPECT_EQ(gd::stored_api_key(service), kKeyA);

  // With the file removed, the second store creates a new file. This checks that a fresh file also
  // gets mode 0600, not just an existing one made narrower.
  fs::remove(path);
  ASSERT_EQ(service.store({kKeyB, std::nullopt}), 0);
  EXPECT_EQ(mode_of(path), 0600u) << "a new file too";
}

// The loader refuses anything over kMaxAccountBytes and anything that is not a regular file. Each
// refusal prints one line on standard error, while a missing file is refused silently.
TEST(AccountStore, OnlyARegularFileWithinItsLimitIsRead) {
  gdtest::TempDir dir;
  const auto path = dir / "account.json";
  const std::string text = gd::account_file_text({kKeyA, "a@b.c"});
  // White space after the object is allowed, so the padded file is a good account in every
  // row: only its size decides.
  auto padded = [&](size_t bytes) { return text + std::string(bytes - text.size(), ' '); };
  // The shared start of every refusal message. The rows append the reason and "No account is
  // connected."
  const std::string refused = "Glimmerdeck: " + path.string() + " was not read: ";
  struct Case {
    const char* why;
    std::function<void()> make;
    bool read;
    std::string stderr_text;
  } cases[] = {
      {"at the limit", [&] { gdtest::write_text(path, padded(gd::kMaxAccountBytes)); }, true, ""},
      {"one byte over", [&] { gdtest::write_text(path, padded(gd::kMaxAccountBytes + 1)); }, false,
       refused + "the file is larger than 16 kB. No account is connected.\n"},
      {"50 MB", [&] { gdtest::write_text(path, padded(50'000'000)); }, false,
       refused + "the file is larger than 16 kB. No account is connected.\n"},
      {"a FIFO, which nobody writes", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, false,
       refused + "the file is not a regular file. No account is connected.\n"},
      {"missing", [] {}, false, ""},
  };
  // Removing the path first gives each row a clean start. fs::remove on a missing path returns
  // false and does not throw, so the first row is fine.
  for (const auto& c : cases) {
    fs::remove(path);
    c.make();
    // Only the load is captured, so the expected text is exactly what load_stored_account prints.
    testing::internal::CaptureStderr();
    const auto loaded = gd::load_stored_account(path);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderr_text) << c.why;
    EXPECT_EQ(loaded.has_value(), c.read) << c.why;
    if (loaded) {
      // Only rows that read the file reach here, and their padded content always holds kKeyA.
      EXPECT_EQ(loaded->apiKey, kKeyA) << c.why;
    }
  }
}

// A directory at the file's path makes store fail with EISDIR. The key held in memory stays kKeyA,
// the directory is left in place, and no temporary file remains.
TEST(AccountStore, AFolderInThePlaceOfTheFileChangesNothing) {
  gdtest::TempDir dir;
  const auto path = dir / "account.json";
  fs::create_directory(path);
  gd::AccountService service(path, *gd::HttpClient::create(),
                             gd::StoredAccount{kKeyA, std::nullopt});
  EXPECT_EQ(service.store({kKeyB, std::nullopt}), EISDIR);
  EXPECT_EQ(gd::stored_api_key(service), kKeyA);
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_FALSE(fs::exists(dir / "account.json.tmp"));
}

// forget_if_key forgets only when the given key matches the one now stored. It returns whether it
// did, and on success it also deletes account.json.
TEST(AccountStore, ForgetOnlyTheKeyThatWasSent) {
  gdtest::TempDir dir;
  const auto path = dir / "account.json";
  gd::AccountService service(path, *gd::HttpClient::create(), std::nullopt);
  ASSERT_EQ(service.store({kKeyB, std::nullopt}), 0);
  auto copy = gd::stored_api_key(service);
  EXPECT_FALSE(service.forget_if_key(kKeyA)) << "an answer about an older key";
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(gd::stored_api_key(service), kKeyB);
  EXPECT_TRUE(service.forget_if_key(kKeyB));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(service.stored());
  EXPECT_EQ(copy, kKeyB) << "a copy handed out earlier stays";
  // forget with no key and no file must neither fail nor print anything.
  service.forget();  // nothing stored, no file: nothing to report
  EXPECT_FALSE(service.stored());
}

// A sign-in page opens a window in which exactly one link may connect without a question. With t0
// as the opening time, t0+10min is still inside the window and t0+10min+1s is outside. A
// successful take_sign_in uses the window up.
TEST(AccountStore, SignInWindow) {
  using namespace std::chrono;
  // The path is never written because store is not called, so any name will do.
  gd::AccountService service("unused", *gd::HttpClient::create(), std::nullopt);
  const auto t0 = steady_clock::now();
  EXPECT_FALSE(service.take_sign_in(t0)) << "no sign-in page opened in this run";
  service.note_sign_in_opened(t0);
  EXPECT_TRUE(service.take_sign_in(t0 + minutes(10)));
  EXPECT_FALSE(service.take_sign_in(t0 + minutes(10))) << "one link per sign-in page";
  service.note_sign_in_opened(t0);
  EXPECT_FALSE(service.take_sign_in(t0 + minutes(10) + seconds(1)));
}

// The question before an account link connects: asked for a link the user did not start,
// answered Cancel by the headless shell unless a test accepts.
struct LinkFixture : ::testing::Test {
  gdtest::TempDir dir;
  // Collects the headless shell's output, one JSON object per line.
  std::ostringstream out;
  gd::HeadlessShell shell{out};
  gd::Runtime runtime;
  gd::App app{shell, runtime};
  // Guards connected, because connect_account may run in work the runtime carries out, while run
  // reads the list after wait_idle.
  std::mutex m;
  std::vector<std::string> connected;

  // Puts account.json in the temporary directory. connect_account is replaced by a recorder, so a
  // test sees which keys would be connected without any network traffic.
  void SetUp() override {
    app.account = std::make_unique<gd::AccountService>(dir / "account.json",
                                                       *gd::HttpClient::create(), std::nullopt);
    app.connect_account = [this](gd::App&, std::string key, std::optional<std::string>) {
      std::lock_guard lock(m);
      connected.push_back(key);
    };
  }
  // Clears the output, handles one link, and waits until the runtime is idle so any queued connect
  // has finished. It then returns and clears the recorded keys, so each call reports only its own
  // link.
  std::vector<std::string> run(const std::string& url) {
    out.str("");
    gd::handle_deep_links(app, {url});
    runtime.wait_idle();
    std::lock_guard lock(m);
    auto result = connected;
    connected.clear();
    return result;
  }
};

// A question is asked only for a well-formed key when no sign-in window is open. The last row's
// empty apiKey gets no question and still reaches connect_account, as its expected count of 1
// shows.
TEST_F(LinkFixture, QuestionTable) {
  const std::string link = "glimmerdeck://auth?apiKey=" + kKeyA;
  struct Case {
    const char* what;
    std::string url;
    bool accept;
    bool sign_in_opened;
    std::string printed;
    bool connects;
  } cases[] = {
      {"not started here, cancelled", link + "&email=a%40b.c", false, false,
       R"({"shell":"show_main_window"})"
       "\n"
       R"({"shell":"question","text":"Connect the Glimmerdeck account a@b.c (key gd_AAAA...a1-_)?","answer":"Cancel"})"
       "\n",
       false},
      {"not started here, connected", link, true, false,
       R"({"shell":"show_main_window"})"
       "\n"
       R"({"shell":"question","text":"Connect the Glimmerdeck account with the key gd_AAAA...a1-_?","answer":"Connect"})"
       "\n",
       true},
      {"answers this run's sign-in page", link, false, true,
       R"({"shell":"show_main_window"})"
       "\n",
       true},
      {"a key of another form is not asked about", "glimmerdeck://auth?apiKey=", false, false,
       R"({"shell":"show_main_window"})"
       "\n",
       true},
  };
  // The answer is set for each row. When sign_in_opened is true, the window opens at "now", which
  // is well inside the ten minutes when the link is handled.
  for (const auto& c : cases) {
    shell.set_question_answer(c.accept);
    if (c.sign_in_opened) app.account->note_sign_in_opened(std::chrono::steady_clock::now());
    auto connects = run(c.url);
    EXPECT_EQ(out.str(), c.printed) << c.what;
    EXPECT_EQ(connects.size(), c.connects ? 1u : 0u) << c.what;
  }
}

// A link chooses its e-mail text: the question shows it on one line, without controls or
// marks that turn the text around, cut to a length, beside the key's hint; in the language the
// user chose for the page.
TEST_F(LinkFixture, TheQuestionShowsTheLinksAddressTamedInThePagesLanguage) {
  // The key is fixed, so only the e-mail text and the page language change from row to row.
  const std::string link = "glimmerdeck://auth?apiKey=" + kKeyA;
  const std::string hint = "gd_AAAA...a1-_";
  struct Case {
    std::string email;  // as written in the link
    std::string language;
    std::string text;
    std::string answer;
  } cases[] = {
      {"a%0A%0AThis%20is%20your%20own%20account.%20Click%20Connect", "en",
       "Connect the Glimmerdeck account a This is your own account. Click Connect (key " + hint +
           ")?",
       "Cancel"},
      {std::string(100'000, 'x'), "en",
       "Connect the Glimmerdeck account " + std::string(80, 'x') + "… (key " + hint + ")?",
       "Cancel"},
      {"%09me%0D%7F%C2%85%E2%80%A8you%00@b.c%1B", "en",
       "Connect the Glimmerdeck account me you @b.c (key " + hint + ")?", "Cancel"},
      {"%E2%80%AEmoc.b%40a%E2%81%A6x%E2%80%8By", "en",
       "Connect the Glimmerdeck account moc.b@axy (key " + hint + ")?", "Cancel"},
      {[] {
         std::string e;
         for (int i = 0; i < 100; ++i) e += "%C3%A9";
         return e;
       }(),
       "en",
       [&] {
         std::string e;
         for (int i = 0; i < 80; ++i) e += "é";
         return "Connect the Glimmerdeck account " + e + "… (key " + hint + ")?";
       }(),
       "Cancel"},
      {"%0A%0A", "en", "Connect the Glimmerdeck account with the key " + hint + "?", "Cancel"},
      {"a%40b.c%0AClick", "es",
       "¿Conectar la cuenta de Glimmerdeck a@b.c Click (clave " + hint + ")?", "Cancelar"},
      {"", "es", "¿Conectar la cuenta de Glimmerdeck con la clave " + hint + "?", "Cancelar"},
      {"a%40b.c", "fr", "Connect the Glimmerdeck account a@b.c (key " + hint + ")?", "Cancel"},
  };
  // Every question is answered with the negative answer, so no row connects and only the
  // question's text and answer labels are compared.
  shell.set_question_answer(false);
  for (const auto& c : cases) {
    shell.set_page_language(c.language);
    run(link + (c.email.empty() ? "" : "&email=" + c.email));
    // Keeps the last question line, since the show_main_window line comes before it.
    std::istringstream lines(out.str());
    std::string line, question;
    while (std::getline(lines, line))
      if (line.find(R"("shell":"question")") != std::string::npos) question = line;
    // Only the first 40 characters are printed, so the 100,000-character row does not flood the
    // failure output.
    ASSERT_FALSE(question.empty()) << c.email.substr(0, 40);
    auto asked = gd::parse_json(question);
    ASSERT_TRUE(asked);
    // Whitespace and controls collapse to single spaces, and leading and trailing ones vanish.
    // Marks that turn text around are dropped, and the address is cut to 80 characters (not bytes,
    // as the 100-é row shows) followed by "…". An address left empty falls back to the key-only
    // wording. The "fr" row falls back to English.
    EXPECT_EQ((*asked)["text"], c.text) << c.email.substr(0, 40);
    EXPECT_EQ((*asked)["answer"], c.answer) << c.email.substr(0, 40);
  }
  shell.set_page_language("en");
}

// The first link uses up the window that the sign-in page opened. The second link therefore gets a
// question, which is cancelled, so it connects nothing.
TEST_F(LinkFixture, ASecondLinkAfterTheSignInIsAskedAbout) {
  shell.set_question_answer(false);
  app.account->note_sign_in_opened(std::chrono::steady_clock::now());
  EXPECT_EQ(run("glimmerdeck://auth?apiKey=" + kKeyA).size(), 1u);
  EXPECT_EQ(run("glimmerdeck://auth?apiKey=" + kKeyB).size(), 0u);
  EXPECT_NE(out.str().find("\"question\""), std::string::npos);
}

}  // namespace
