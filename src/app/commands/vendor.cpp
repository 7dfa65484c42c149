// The account, update and report commands of the vendor service.
#include "service/vendor.h"

#include <chrono>

#include "app/commands/commands.h"
#include "app/setup.h"
#include "engine/engine.h"
#include "service/account_requests.h"
#include "service/report.h"
#include "service/updates.h"

namespace gd {
namespace {

// A hanging tool must not hold a report for longer than this.
constexpr auto kReportProbeLimit = std::chrono::seconds(10);

}  // namespace

void register_vendor_service_commands(Dispatcher& d) {
  d.add("account_status", CommandKind::wrapper, [](CallArgs& c) -> Result<Json> {
    GD_TRY(account, c.state<AccountService>("account"));
    // The answer is the account's state as the service holds it.
    return account->state();
  });
  d.add("account_open_connect", CommandKind::wrapper, [](CallArgs& c) -> Result<Json> {
    // If the browser cannot be opened, GD_CHECK returns before the note below, so no account link
    // is let through without the question.
    GD_CHECK(app_of(c).shell.open_url(connect_page_url()));
    // The sign-in page answers with an account link; that link needs no question.
    if (app_of(c).account) app_of(c).account->note_sign_in_opened(std::chrono::steady_clock::now());
    return nullptr;
  });
  d.add("account_connect", CommandKind::task, [](CallArgs& c) -> Result<Json> {
    GD_TRY(account, c.state<AccountService>("account"));
    GD_TRY(key, c.text("key"));
    // A key entered on the page carries no e-mail, unlike one from an account link.
    return connect_account(*account, key, std::nullopt);
  });
  d.add("account_usage", CommandKind::task, [](CallArgs& c) -> Result<Json> {
    GD_TRY(account, c.state<AccountService>("account"));
    return account_usage(*account);
  });
  d.add("account_disconnect", CommandKind::task, [](CallArgs& c) -> Result<Json> {
    GD_TRY(account, c.state<AccountService>("account"));
    return account_disconnect(*account);
  });
  // The update check needs no arguments or managed state.
  d.add("update_check", CommandKind::task,
        [](CallArgs&) -> Result<Json> { return check_for_update(); });
  d.add("update_open", CommandKind::wrapper, [](CallArgs& c) -> Result<Json> {
    // url may be absent; the address opened is whatever update_open_address makes of it.
    GD_TRY(url, c.optional_text("url"));
    GD_CHECK(app_of(c).shell.open_url(update_open_address(url)));
    return nullptr;
  });
  d.add("report_send", CommandKind::task, [](CallArgs& c) -> Result<Json> {
    ReportRequest request;
    // Only error is required: a missing or badly typed argument fails the call before any facts
    // are gathered or anything is sent.
    GD_TRY(error, c.text("error"));
    GD_TRY(context, c.optional_text("context"));
    GD_TRY(agent, c.optional_text("agent"));
    GD_TRY(locale, c.optional_text("locale"));
    GD_TRY(timezone, c.optional_text("timezone"));
    request.error = error;
    request.context = context;
    request.agent = agent;
    request.locale = locale;
    request.timezone = timezone;
    // The installed engine version comes from the data folder's engine directory, and
    // kReportProbeLimit bounds how long a hanging tool can hold the report.
    auto facts = gather_installation_facts(installed_engine_version(engine_dir(data_dir())),
                                           kReportProbeLimit);
    // The call answers null only once the report has been sent; a failed send becomes the
    // command's error.
    GD_CHECK(send_problem_report(problem_report_body(request, facts)));
    return nullptr;
  });
}

}  // namespace gd
